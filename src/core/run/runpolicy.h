#pragma once
// What a run does when the real site misbehaves, each rule on its own so it can be checked
// alone: how an application answer and a page read, the pause between applications, the
// back-off after failures, and the counts the run reports at its end.
#include "core/judges/applyanswer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

namespace RunPolicy {
constexpr int kUnreadableInARow = 5;       // whole item pages in a row without their details: the site changed
constexpr int kBackoffAfterFailures = 3;   // failures in a row before the first wait
constexpr int kStopAfterFailures = 10;     // ... and before the run gives up
constexpr int kBackoffFirstMs = 2000;      // the first wait; it doubles with every further failure
constexpr int kBackoffMaxMs = 60000;       // ... up to this
constexpr int kSameRefusalInARow = 3;      // different items refused with one message: it is about the account
constexpr int kListPageTries = 3;          // a list page that did not come is asked this often before it is lost
constexpr int kSlowDownTries = 3;          // an item the site asked to wait for is sent this often
// The walk reached its end with this many requests in a row unanswered (a list page and its
// tries, item pages, applications): the site went away, the run did not walk the rest.
constexpr int kSilentAtTheEnd = 3;
}

// How a run ended.
enum class RunEnd {
    None,
    Walked,           // every page to the pager's total, or the listing repeated itself
    PagesLost,        // walked, but some list or item pages could not be read
    DailyLimit,       // the account's applications for today are made: a normal end
    NoPageCount,      // the first list page came whole without a pager
    SessionLost,      // the site logged the session out and logging in again failed
    PersonNeeded,     // logging in again met a step only a person can finish
    PagesChanged,     // whole pages without the details the run reads
    SiteFailing,      // 10 pages or applications in a row without an answer
    SlowedDown,       // the site kept asking the run to slow down
    AccountRefused,   // the site refused the account, not an item: its quota, a ban, ...
    StoreFailed,      // the history or today's count could not be read or written
    Abandoned,        // the program let the run go (it is quitting)
};

// The counts a run reports at its end and at a pause.
struct RunSummary
{
    int applied = 0;      // "申请成功"
    int already = 0;      // "已申请"
    int refused = 0;      // the site answered and refused, in its own words
    int failed = 0;       // an application without a usable answer
    int filtered = 0;     // dropped by a filter
    int unreadable = 0;   // a whole item page without a detail
    int skipped = 0;      // not loaded: applied for in an earlier run, or met before in this one
    int wouldApply = 0;   // a dry run's items that pass every filter
    int lostPages = 0;    // list pages that did not come (error, error page, cut, empty)
    int lostItems = 0;    // item pages that did not come

    // "summary: applied=N already=N refused=N failed=N filtered=N unreadable=N skipped=N
    // wouldapply=N lostpages=N lostitems=N"
    QString line() const;
    // The same counts as the window shows them.
    QString text() const;
    bool lostSome() const { return lostPages > 0 || lostItems > 0; }
    bool operator==(const RunSummary& other) const;
};

// Why a page or an application failed ("no answer", "HTTP 500", ...) in the words the window
// shows; the site's own words stand as they are.
QString failureWords(const QString& why);

// After 3 failures in a row the run waits before the next item, 2 s doubling up to 60 s;
// after 10 it gives up. waitFrom 1: a wait before every retry.
class Backoff
{
public:
    Backoff(int firstMs = RunPolicy::kBackoffFirstMs, int maxMs = RunPolicy::kBackoffMaxMs, int waitFrom = RunPolicy::kBackoffAfterFailures);
    // A failure: the wait before the next item (0: none).
    int failed();
    // A success: the count starts again.
    void answered();
    int inARow() const { return m_inARow; }
    bool givenUp() const { return m_inARow >= RunPolicy::kStopAfterFailures; }

private:
    int m_firstMs;
    int m_maxMs;
    int m_waitFrom;
    int m_inARow = 0;
};

// The pause between two applications, counted from the previous answer, so the site sees
// at least that much time between them; the first application is not delayed.
class Pacer
{
public:
    explicit Pacer(int delayMs = 0) : m_delayMs(delayMs) {}
    int waitBefore() const;
    void answered() { m_sinceAnswer.start(); }

private:
    int m_delayMs;
    QElapsedTimer m_sinceAnswer;
};
