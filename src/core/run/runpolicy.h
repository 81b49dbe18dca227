#pragma once
// What a run does when the real site misbehaves, each rule on its own so it can be checked
// alone: how an application answer reads, the pause between applications, the back-off
// after failures, and the counts the run reports at its end.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

namespace RunPolicy {
constexpr int kUnreadableInARow = 5;       // item pages in a row without their details: the site changed
constexpr int kBackoffAfterFailures = 3;   // applications in a row without an answer before the first wait
constexpr int kStopAfterFailures = 10;     // ... and before the run gives up
constexpr int kBackoffFirstMs = 2000;      // the first wait; it doubles with every further failure
constexpr int kBackoffMaxMs = 60000;       // ... up to this
}

// Why a run ended before its last page.
enum class RunStop { None, SessionLost, PagesChanged, DailyLimit, SiteFailing };

// The counts a run reports at its end and at a pause.
struct RunSummary
{
    int applied = 0;      // "申请成功"
    int already = 0;      // "已申请"
    int failed = 0;       // an application without a status
    int filtered = 0;     // dropped by a filter
    int unreadable = 0;   // the item page lacked a detail
    int skipped = 0;      // applied for in an earlier run (history)

    // "summary: applied=N already=N failed=N filtered=N unreadable=N skipped=N"
    QString line() const;
    // The same counts as the window shows them.
    QString text() const;
    bool operator==(const RunSummary& other) const;
};

// One application answer as it came back.
struct ApplyAnswer
{
    QByteArray body;
    int httpStatus = 0;     // 0: no HTTP answer at all
    QString location;       // of a redirect
};

enum class AnswerKind {
    Applied,       // "申请成功"
    Already,       // "已申请"
    NotLoggedIn,   // the session is gone: a JSON refusal naming 登录, the login page, or a redirect to it
    Refused,       // a JSON answer without a status (an unknown item…)
    NoAnswer,      // nothing usable: network failure, time-out, an error page, not JSON
};

// How the answer reads; loginUrl is the site's login address, and relative addresses in
// the answer are resolved against it.
AnswerKind classifyAnswer(const ApplyAnswer& answer, const QString& loginUrl);
// Whether the HTML holds a form that posts to the login address.
bool holdsLoginForm(const QByteArray& html, const QString& loginUrl);

// After 3 applications in a row without an answer the run waits before the next item,
// 2 s doubling up to 60 s; after 10 it gives up.
class Backoff
{
public:
    Backoff(int firstMs = RunPolicy::kBackoffFirstMs, int maxMs = RunPolicy::kBackoffMaxMs);
    // An application got no answer: the wait before the next item (0: none).
    int failed();
    // An application got an answer: the count starts again.
    void answered();
    int inARow() const { return m_inARow; }
    bool givenUp() const { return m_inARow >= RunPolicy::kStopAfterFailures; }

private:
    int m_firstMs;
    int m_maxMs;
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
