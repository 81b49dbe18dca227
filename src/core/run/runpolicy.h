#pragma once
// What a run does when the real site misbehaves, each rule on its own so it can be checked
// alone: how an application answer and a page read, the pause between applications, the
// back-off after failures, and the counts the run reports at its end.
#include "core/net/siteanswer.h"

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
}

// Why a run ended before its last page.
enum class RunStop {
    None,
    SessionLost,      // the site logged the session out and logging in again failed
    PagesChanged,     // whole pages without the details the run reads
    DailyLimit,       // the account's applications for today are made: a normal end
    SiteFailing,      // 10 pages or applications in a row without an answer
    AccountRefused,   // the site refused the account, not an item: its quota, a ban, ...
    StoreFailed,      // the history or today's count could not be read or written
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

// The words that tell what a refusal is about. Account words mark a refusal of the account
// (its quota for the day, a ban): the run stops. Slow-down words ask the run to wait.
struct RefusalWords
{
    QStringList account;
    QStringList slowDown;
    // The words a settings text holds, "*" between them; blank words are dropped.
    static QStringList split(const QString& text);
};

enum class AnswerKind {
    Applied,          // "申请成功"
    Already,          // "已申请": applied for before
    RefusedItem,      // the site refused this item, in its own words
    RefusedAccount,   // the site refused the account: the run stops
    SlowDown,         // the site asks the run to wait ("操作过于频繁")
    MayBeLoggedOut,   // may mean the session is gone: a refusal naming the login, the login
                      // form, a redirect to the login address, 401/403; the site's page decides
    Failed,           // no usable answer: network, time-out, cap, HTTP error, not JSON
};

struct AnswerReading
{
    AnswerKind kind = AnswerKind::Failed;
    QString message;   // the site's words (or what the answer was), for the item's status
};

// How an application answer reads; loginUrl is the site's login address, and relative
// addresses in the answer are resolved against it.
AnswerReading classifyAnswer(const SiteAnswer& answer, const QString& loginUrl, const RefusalWords& words);
// Whether the HTML holds a form that posts to the login address (any query added to it).
bool holdsLoginForm(const QString& html, const QString& loginUrl);
// A failure of pageFailure() or of a failed application ("no answer", "HTTP 500", ...) in the
// words the window shows; the site's own words stand as they are.
QString failureWords(const QString& why);
// Why a list or item page is no page at all (no answer, an HTTP error, the site's error
// page, an empty or cut answer), or an empty text when it came whole.
QString pageFailure(const SiteAnswer& page);

// After 3 failures in a row the run waits before the next item, 2 s doubling up to 60 s;
// after 10 it gives up.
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

// Different items in a row refused with the same words: a refusal of the account in words
// the run does not know.
class SameRefusal
{
public:
    // A refusal with this message; true once kSameRefusalInARow in a row carried it.
    bool refused(const QString& message);
    // Any other answer breaks the row.
    void reset();

private:
    QString m_message;
    int m_inARow = 0;
};
