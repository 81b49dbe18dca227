#pragma once
#include "core/base/defaults.h"
#include "core/judges/applyanswer.h"
#include "core/judges/itempage.h"
#include "core/judges/listpage.h"
#include "core/run/runledger.h"
#include "core/run/runpolicy.h"
#include "core/run/trialitem.h"
#include "core/session/websession.h"
#include "core/store/history.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QTimer>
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

// Everything a run uses, given when it is made: the run reads nothing else.
struct RunParameters
{
    RunChoices choices;
    QString loginUrl;                    // an answer pointing here may mean the session is gone
    QSqlDatabase history;                // the connection of the history (Database::forRun())
    int lockWaitMs = 10000;              // how long the history may be locked by another process
    std::function<QString()> phrase;     // the leave-message phrase of the next application
    std::function<LiveFilters()> live;   // read before every item
};

// Where a run is: what it does, or what it waits for and why.
struct RunState
{
    enum class Phase {
        Idle,             // not started
        Starting,         // reading the history
        ReadingList,      // a list page is on its way
        ReadingItem,      // an item page is on its way
        Applying,         // an application is on its way
        CheckingSession,  // the site's page is asked whether the session still lives
        LoggingInAgain,   // the session is gone: logging in once more
        Waiting,          // see wait
        Pausing,          // a pause was asked for: the request under way finishes first
        Paused,           // nothing under way; resume() goes on where it stopped
        Ended,            // see TrialRun::end()
    };
    enum class Wait {
        None,
        Delay,      // the delay between two applications
        BackOff,    // pages or applications in a row without an answer
        SlowDown,   // the site asked to slow down (words)
        Database,   // another program holds the history's file
    };
    Phase phase = Phase::Idle;
    Wait wait = Wait::None;
    int ms = 0;              // Waiting: how long; a request: its limit
    QString words;           // SlowDown: the site's words; BackOff: why the last one failed
    int failures = 0;        // BackOff: failures in a row
    Phase finishing = Phase::Idle;   // Pausing: the request that finishes

    // A request of the site is under way (or finishing before a pause).
    bool awaitsSite() const;
};

// One application run over the site's list pages, without any widget: an asynchronous
// state machine. start() returns at once; every request is started, and its answer handled,
// in a slot; judges (core/judges) turn each answer into a verdict, the ledger counts, and the
// run acts on verdicts only. The window and the headless program drive the same run and
// show its state. The run keeps its session (Hold) to its end and applies, records and
// counts for that session's account, whatever logs in meanwhile.
class TrialRun : public QObject
{
    Q_OBJECT
public:
    // Why an item was neither loaded nor listed.
    enum class Skip {
        Recorded,           // the history holds it for the account
        MetBefore,          // the run met it before
        SentByAnotherRun,   // another run of the account is sending it now
    };
    Q_ENUM(Skip)

    TrialRun(WebSession* session, RunParameters parameters, QObject* parent = nullptr);
    ~TrialRun() override;

    // Reads the history, then walks the list pages. Returns at once.
    void start();
    // Nothing more is sent: a wait ends now, a request under way finishes first (Pausing),
    // then the run is Paused.
    void requestPause();
    // A paused run goes on where it stopped, with its counts.
    void resume();
    // Lets the run go at once: the request under way is abandoned (Ended, Abandoned).
    void abandon();

    const RunState& state() const { return m_state; }
    bool isActive() const { return m_state.phase != RunState::Phase::Idle && m_state.phase != RunState::Phase::Ended; }
    bool pauseAsked() const { return m_pauseAsked; }
    RunEnd end() const { return m_end; }
    // The words of the end: the site's of a refusal, why the site kept failing, the history's
    // file and reason.
    QString endWords() const { return m_endWords; }
    const RunSummary& summary() const { return m_summary; }
    int currentPage() const { return m_page; }
    int pageCount() const { return m_total; }
    // The account the run applies, records and counts for: its session's.
    QString account() const { return m_account; }

    // The item a list stretch names.
    static TrialItem itemOfPart(const QString& part, const QString& rootUrl);
    // The filter that drops an item, or an empty text when it passes; reason is a log line.
    static QString dropReason(const TrialItem& item, const RunChoices& choices, const LiveFilters& live);
    // A reason of dropReason() as the window's table says it.
    static QString dropText(const QString& reason);

Q_SIGNALS:
    void stateChanged(const RunState& state);
    void runStarted(const QString& account);
    // The pager's total (from the first list page read, and whenever it changes).
    void pageCountKnown(int count);
    void pageStarted(int page);
    // The run turns to the index-th stretch (from 1) of the count on its list page.
    void itemStarted(int index, int count);
    // The item's own page has been read (its name is empty when the page lacked it).
    void itemRead(const TrialItem& item);
    // A list page given up after its tries (why: "HTTP 500", "no answer", ...); the run goes on.
    void listPageLost(int page, const QString& why);
    void itemListed(const TrialItem& item, const QElapsedTimer& timer);
    void itemDropped(const TrialItem& item, const QString& reason);
    // An item page that did not come; the item is neither applied for nor listed.
    void itemLost(const TrialItem& item, const QString& why);
    // An item neither loaded nor listed: the history holds it, or the run met it before, or
    // another run is sending it.
    void itemSkipped(const TrialItem& item, TrialRun::Skip why);
    void summaryChanged(const RunSummary& summary);
    // The run ended (end() says how); once.
    void ended(RunEnd end);

private:
    using Step = std::function<void()>;

    void setState(RunState::Phase phase, int ms = 0);
    // Every request starts through here: after a pause was asked for, it waits for resume().
    void go(Step step);
    void waitThen(RunState::Wait why, int ms, Step step, const QString& words = QString(), int failures = 0);
    // A read or write of the history: a busy file is waited for (up to lockWaitMs), a failure
    // ends the run.
    void store(std::function<History::Result()> op, Step then);
    void finish(RunEnd end, const QString& words = QString());
    void settleLeftSlot();

    void readList();
    void listAnswered(const SiteAnswer& answer);
    void nextPage(int waitMs, const QString& why = QString(), int failures = 0);
    void endOfWalk();
    // Whether the site answered the run's last request (why not, when it did not).
    void siteSilent(const QString& why);
    void siteAnswered();
    void nextItem();
    void afterItem(int waitMs, RunState::Wait why = RunState::Wait::BackOff, const QString& words = QString(), int failures = 0);
    void readItem();
    void itemAnswered(const SiteAnswer& answer, bool withoutSession);
    void itemJudged(const ItemPageVerdict& verdict);
    void applyFor();
    void takeSlot();
    void send();
    void applyAnswered(const SiteAnswer& answer);
    void settle(const ApplicationVerdict& verdict, const LedgerStep& step);
    // An answer that may mean the session is gone: the site's page decides; gone, the run
    // logs in again once and then carries on with again().
    void checkSession(std::function<void(LoginPage::Check)> then);
    void logInAgain(Step again, const QString& lostWords);
    bool limitActive() const;
    WebSession* session() const;

    RunParameters m_p;
    History::Connection m_historyDb;   // m_p.history, its statements kept for the run
    std::unique_ptr<WebSession::Hold> m_session;
    QString m_account;
    RunState m_state;
    bool m_pauseAsked = false;
    Step m_next;                  // what resume() does
    WebSession::Abandon m_abandon;   // the request under way
    QTimer m_wait;
    Step m_afterWait;
    QElapsedTimer m_waitClock;
    QElapsedTimer m_busySince;    // the history's file has been busy since
    RunEnd m_end = RunEnd::None;
    QString m_endWords;
    RunSummary m_summary;
    RunLedger m_ledger;
    Pacer m_pacer;

    QString m_firstAddress;       // the list address of page 1
    int m_page = 0;
    int m_total = 0;              // the pager's total, limited by "只采集前"
    int m_tries = 0;              // of the list page under way
    int m_itemsMet = 0;           // items the walk found on its list pages
    int m_silentInARow = 0;       // requests in a row the site did not answer (any kind)
    QString m_silentWhy;
    QStringList m_parts;
    int m_index = 0;
    QSet<QString> m_history;      // item ids applied for by the run's account
    QSet<QString> m_seen;         // item ids met in this run

    // The item whose turn it is.
    TrialItem m_item;
    QElapsedTimer m_itemTimer;
    ItemPageVerdict m_firstVerdict;   // the session's read, while the page is read once more without it
    bool m_firstWasWhole = false;
    bool m_itemUnanswered = false;    // the item page's last read got no answer of the site
    bool m_itemLoginChecked = false;  // the item's login page was checked once already
    bool m_applyLoggedIn = false;     // logged in again for this application already
    History::Slot m_slot;
    int m_sends = 0;                  // of this item's application in this run
    int m_sendsNotTaken = 0;          // of them, answered so that the site did not take them
};
