#pragma once
// What the run remembers between runs and processes: the items each account has applied
// for (tbSucess, one row per item and account, dated), and each account's applications of
// the day (tbQuota), which every run and process on the machine counts against its limit.
// Every read and write is checked and says how it went: done, busy (another process holds
// the file: try again soon) or failed (error says the file and why).
#include <QDate>
#include <QSet>
#include <QSqlDatabase>
#include <QString>

#include <map>
#include <memory>

class QSqlQuery;

namespace History {
struct Result
{
    enum Outcome { Done, Busy, Failed } outcome = Failed;
    QString error;   // the database file and the driver's words
    bool done() const { return outcome == Done; }
    bool busy() const { return outcome == Busy; }
};

// The connection the history is read and written through. Every QSqlDatabase is one, which
// prepares each statement anew; a run's keeps its statements (keep = true), prepared once and
// bound again at every item, since preparing them took a third of the history's time per item.
// What is kept changes nothing a caller sees: a kept statement is reset when the function that
// used it returns, so no read holds the file's state past it.
class Connection
{
public:
    Connection(QSqlDatabase db, bool keep = false);   // not explicit: any QSqlDatabase is one
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QSqlDatabase& database() const { return m_db; }

    // A prepared statement, the connection's kept one or one of its own.
    class Statement
    {
    public:
        Statement(Statement&& other) noexcept;
        Statement& operator=(Statement&&) = delete;
        ~Statement();
        QSqlQuery& operator*() const { return *m_query; }
        QSqlQuery* operator->() const { return m_query; }

    private:
        friend class Connection;
        Statement(std::unique_ptr<QSqlQuery> own, QSqlQuery* query, bool* lent);
        std::unique_ptr<QSqlQuery> m_own;
        QSqlQuery* m_query = nullptr;
        bool* m_lent = nullptr;   // a kept statement's: handed out now
    };
    Statement prepare(const QString& sql) const;

private:
    struct Kept
    {
        std::unique_ptr<QSqlQuery> query;
        bool lent = false;
    };
    QSqlDatabase m_db;
    bool m_keep = false;
    mutable std::map<QString, Kept> m_kept;
};

// The ids recorded for the account.
Result recordedIds(const Connection& db, const QString& account, QSet<QString>* ids);
// Whether the item is recorded for the account.
Result isRecorded(const Connection& db, const QString& account, const QString& itemId, bool* recorded);
// Records an item for the account, dated day; one row per item and account however often it
// is recorded, by any process.
Result record(const Connection& db, const QString& account, const QString& itemId, const QDate& day);

// The account's applications counted on that day: those the site accepted ("申请成功"), those
// whose answer never came, and those other runs are making right now.
Result countOn(const Connection& db, const QString& account, const QDate& day, int* count);

// One application's place in the day's count, taken before it is sent. It also reserves the
// item for the account: while it is out, no other run sends that item.
struct Slot
{
    enum Outcome {
        Taken,
        LimitReached,   // `limit` places of the day are out already
        Recorded,       // the history holds the item for the account
        Reserved,       // another run is sending the item right now
    } outcome = LimitReached;
    qint64 id = -1;
};
// Takes a place for the item in the account's count of day, in one transaction with the
// checks that allow it: the item is neither in the history (unless reapply) nor reserved by
// another run, and fewer than `limit` places (0: no limit) are taken, by this run or any
// other. Two runs at once never pass the limit together and never send the same item.
// A place left by a process that has ended (killed, the power gone) reserves nothing: it is
// settled as lost on the way. A place of this process is an earlier run's: a process makes
// one run at a time.
Result takeSlot(const Connection& db, const QString& account, const QString& itemId, int limit, const QDate& day, Slot* slot,
                bool reapply = false);
// The site accepted: the place counts for its day, and the item is recorded. One transaction.
Result recordAccepted(const Connection& db, const Slot& slot, const QString& account, const QString& itemId, const QDate& day);
// The site answered "已申请": the place is given back and the item recorded. One transaction.
Result recordAlready(const Connection& db, const Slot& slot, const QString& account, const QString& itemId, const QDate& day);
// No application was accepted: the place is given back.
Result releaseSlot(const Connection& db, const Slot& slot);
// Sent, and no answer came: the site may have taken it, so the place counts for its day; the
// item stays out of the history (the next run sends it again and the site's answer settles
// it) and is no longer reserved.
Result recordLost(const Connection& db, const Slot& slot);

// A place whose process is gone, settled as lost at a start.
struct LeftPlace
{
    QString account;
    QString itemId;
    QDate day;
    QString owner;   // the process that took it
};
// Settles every place whose process has ended without its answer, as recordLost() would
// have; left says which.
Result settleLeftPlaces(const Connection& db, QList<LeftPlace>* left);
}
