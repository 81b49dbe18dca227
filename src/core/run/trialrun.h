#pragma once
#include "core/base/defaults.h"
#include "core/run/runpolicy.h"
#include "core/run/trialitem.h"
#include "core/session/websession.h"
#include "core/store/history.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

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
    bool reapply = false;        // apply for items the history holds as well (they are still recorded)
    int delayMs = 0;             // the pause between two applications
    int dailyMax = 0;            // applications per account and day; 0 = no limit
    int backoffFirstMs = RunPolicy::kBackoffFirstMs;
    int backoffMaxMs = RunPolicy::kBackoffMaxMs;
    // What the site's refusals are about ("run/accountwords", "run/slowdownwords").
    RefusalWords refusalWords{RefusalWords::split(QString::fromUtf8(Defaults::kAccountRefusalWords)),
                              RefusalWords::split(QString::fromUtf8(Defaults::kSlowDownWords))};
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
// the headless program drive it and turn its signals into what they show. The run takes
// the session of the last login (ms_webSession) when it starts and keeps it to its end:
// it applies, records and counts for that session's account, whatever logs in meanwhile.
class TrialRun : public QObject
{
    Q_OBJECT
public:
    explicit TrialRun(RunChoices choices, std::function<LiveFilters()> liveFilters, QObject* parent = nullptr);
    ~TrialRun() override;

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
    // A reason of dropReason() as the window's table says it.
    static QString dropText(const QString& reason);

    int currentPage() const { return m_page; }
    const RunSummary& summary() const { return m_summary; }
    RunStop stopReason() const { return m_stop; }
    // The site's words of a refusal that stopped the run (AccountRefused), or the file and
    // reason of a history that could not be written (StoreFailed).
    QString stopMessage() const { return m_stopMessage; }
    // The account the run applies, records and counts for: its session's.
    QString account() const { return m_account; }

Q_SIGNALS:
    void runStarted(const QString& account);
    void noPageCount();
    void pageCountKnown(int count);
    void pageStarted(int page);
    // The run turns to the index-th stretch (from 1) of the count on its list page.
    void itemStarted(int index, int count);
    // The item's own page has been read (its name is empty when the page lacked it).
    void itemRead(const TrialItem& item);
    // A list page that did not come (why: "HTTP 500", "no answer", ...); the run goes on.
    void listPageLost(int page, const QString& why);
    void itemListed(const TrialItem& item, const QElapsedTimer& timer);
    void itemDropped(const TrialItem& item, const QString& reason);
    // An item page that did not come; the item is neither applied for nor listed.
    void itemLost(const TrialItem& item, const QString& why);
    void paused();
    // Every page was walked, or the listing ended; summary().lostSome() tells whether some
    // pages could not be read on the way.
    void finished();
    // An item neither loaded nor listed: the history holds it for the account, or the run
    // met it before (inThisRun).
    void itemSkipped(const TrialItem& item, bool inThisRun);
    void summaryChanged(const RunSummary& summary);
    // The session is gone; the run logs in again with its account.
    void loggingInAgain();
    // Pages or applications in a row without an answer; the run waits before the next item.
    void backingOff(int failures, int waitMs);
    // The site asked the run to slow down, in these words; it waits before the next item.
    void slowingDown(const QString& message, int waitMs);
    // The run waits this long before the next application (the delay between applications).
    void pacing(int waitMs);
    // The run goes on after logging in again or after a wait.
    void resumed();
    // A request to the site is under way and has up to limitMs for its answer;
    // siteAnswered() follows when it ended, whatever its outcome.
    void awaitingSite(int limitMs);
    void siteAnswered();
    // The run ended early; a daily limit is a normal end, the others are faults.
    void stopped(RunStop why);

private:
    void processItem(const QString& part);
    // The item's page through the session, else once more without it; the first that holds
    // the item's name, or the one that tells best why none came.
    // A page read without the session (BoundedFetch::fetch), its wait announced.
    SiteAnswer fetchPage(const QString& url);
    SiteAnswer loadItem(TrialItem& item);
    // Sends the application (once more after a new login when the session is gone) and
    // counts the answer; false when nothing was sent.
    bool applyFor(TrialItem& item);
    AnswerReading sendApplication(TrialItem& item);
    // The delay between two applications, told before it is spent.
    void pace();
    // An answer that may mean the session is gone, judged by the site's own page: a refusal
    // of the item when the session is still logged in, else one login and one more try.
    AnswerReading judgeLoggedOut(TrialItem& item, const AnswerReading& first);
    // Counts the answer, records it, and decides whether the run goes on.
    void settle(TrialItem& item, const AnswerReading& reading, const History::Slot& slot);
    // A page that did not come, or one that came: counted towards a failing site, or not.
    // List and item pages count apart: list pages that come while every item page fails
    // still make a dead site.
    void pageFailed(Backoff& kind);
    void pageRead(Backoff& kind);
    // The waits a failure or a slow-down asked for, if the run goes on.
    void waitAfterFailures();
    void stop(RunStop why, const QString& message = QString());
    void storeFailed();
    bool limitActive() const;

    RunChoices m_choices;
    std::function<LiveFilters()> m_live;
    std::unique_ptr<WebSession::Hold> m_session;
    QString m_account;
    int m_page = 0;
    int m_itemIndex = 0;
    int m_pagesRead = 0;         // list pages harvested
    bool m_listingEnded = false; // a list page brought nothing new
    RunSummary m_summary;
    RunStop m_stop = RunStop::None;
    QString m_stopMessage;
    QSet<QString> m_history;     // item ids applied for by the run's account
    QSet<QString> m_seen;        // item ids met in this run
    int m_unreadableInARow = 0;
    int m_backoffWaitMs = 0;     // spent after the item is listed
    int m_backoffFailures = 0;
    int m_slowDownWaitMs = 0;
    QString m_slowDownMessage;
    Backoff m_listBackoff;       // list pages in a row that did not come
    Backoff m_itemBackoff;       // item pages in a row that did not come
    Backoff m_applyBackoff;      // applications in a row without a usable answer
    Backoff m_slowDown;          // the site asked to slow down, answers in a row
    SameRefusal m_sameRefusal;
    Pacer m_pacer;
};
