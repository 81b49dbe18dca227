#pragma once
#include "core/run/runpolicy.h"
#include "core/run/trialitem.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>

// What a run is started with; fixed for the whole run.
struct RunChoices
{
    QString listTemplate;        // the list page address with its placeholders
    QString rootUrl;             // item pages are the item's path resolved against this
    int categoryId = 0;            // 0 = all categories
    int sortKind = 1;           // 1 online, 2 price, 3 copies, 4 popularity
    QString sortOrder = QStringLiteral("1");
    bool pageLimit = false;      // "只采集前"
    QString pageLimitText;
    bool priceFilter = false;    // both bounds excluded
    int minPrice = 0;
    int maxPrice = 0;
    bool excludeFilter = false;
    bool requireFilter = false;
    bool dryRun = false;         // read and filter, send no application
    QString curUser;
    bool reapply = false;        // apply for items the history holds as well (they are still recorded)
    int delayMs = 0;             // the pause between two applications
    int dailyMax = 0;            // applications per account and day; 0 = no limit
    int backoffFirstMs = RunPolicy::kBackoffFirstMs;
    int backoffMaxMs = RunPolicy::kBackoffMaxMs;
};

// What the run reads again before every item, so the user can change it mid-run.
struct LiveFilters
{
    bool keepCopies = false;
    QString keepCopiesText;
    bool keepPeople = false;
    QString keepPeopleText;
    QString exclude;
    QString require;
};

enum class ItemOutcome { Applied, Dropped };

// One application run over the site's list pages, without any widget: the window and
// the headless program drive it and turn its signals into what they show.
class TrialRun : public QObject
{
    Q_OBJECT
public:
    explicit TrialRun(RunChoices choices, std::function<LiveFilters()> liveFilters, QObject* parent = nullptr);

    // Walks all list pages; returns when the run has ended.
    void run();

    int pageCount(const QString& html) const;
    void harvestPage(const QString& html, const QString& pageUrl);
    static QString replyState(const QByteArray& reply);
    // The item stretches of a list page, the item a stretch names, and the details its
    // own page shows (fields left empty where a marker is missing).
    static QStringList itemParts(const QString& listHtml);
    static TrialItem itemOfPart(const QString& part, const QString& rootUrl);
    static void readItemPage(const QString& page, TrialItem& item);
    static QString fillTemplate(const QString& listTemplate, const QString& direction, int category, int sortKind);
    // The address of page number `page` of a filled list address ("&pg=1" names the page).
    static QString pageAddress(const QString& filled, int page);
    // The text with its HTML character references decoded, in one pass.
    static QString decodeEntities(const QString& text);

    // The filter that drops an item, or an empty text when it passes; reason is a log line.
    QString dropReason(const TrialItem& item, const LiveFilters& live) const;

    int currentPage() const { return m_page; }
    const RunSummary& summary() const { return m_summary; }
    RunStop stopReason() const { return m_stop; }

Q_SIGNALS:
    void runStarted(const QString& curUser);
    void noPageCount();
    void pageCountKnown(int count);
    void pageStarted(int page);
    void itemListed(const TrialItem& item, const QElapsedTimer& timer);
    void itemDropped(const TrialItem& item, const QString& reason);
    void paused();
    void finished();
    // An item the history holds for the account: neither loaded nor listed.
    void itemSkipped(const TrialItem& item);
    void summaryChanged(const RunSummary& summary);
    // The session is gone; the run logs in again with its account.
    void loggingInAgain();
    // Applications in a row without an answer; the run waits before the next item.
    void backingOff(int failures, int waitMs);
    // The run goes on after logging in again or after a back-off wait.
    void resumed();
    // The run ended early; a daily limit is a normal end, the others are faults.
    void stopped(RunStop why);

private:
    void processItem(const QString& part);
    // Sends the application (once more after a new login when the session is gone) and
    // counts the answer; false when nothing was sent.
    bool applyFor(TrialItem& item);
    // A page or an application got no answer: counted towards a failing site.
    void noAnswer();
    // The back-off wait a failure asked for, if the run goes on.
    void waitAfterFailures();
    AnswerKind sendApplication(TrialItem& item);
    bool limitReached() const;

    RunChoices m_choices;
    std::function<LiveFilters()> m_live;
    int m_page = 0;
    int m_itemIndex = 0;
    RunSummary m_summary;
    RunStop m_stop = RunStop::None;
    QSet<QString> m_history;     // item ids applied for by the run's account
    int m_appliedToday = 0;
    int m_unreadableInARow = 0;
    int m_backoffWaitMs = 0;     // spent after the item is listed
    Backoff m_backoff;
    Pacer m_pacer;
};
