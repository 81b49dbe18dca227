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

namespace History {
struct Result
{
    enum Outcome { Done, Busy, Failed } outcome = Failed;
    QString error;   // the database file and the driver's words
    bool done() const { return outcome == Done; }
    bool busy() const { return outcome == Busy; }
};

// The ids recorded for the account.
Result recordedIds(QSqlDatabase db, const QString& account, QSet<QString>* ids);
// Whether the item is recorded for the account.
Result isRecorded(QSqlDatabase db, const QString& account, const QString& itemId, bool* recorded);
// Records an item for the account, dated day; one row per item and account however often it
// is recorded, by any process.
Result record(QSqlDatabase db, const QString& account, const QString& itemId, const QDate& day);

// The account's applications on that day that the site accepted ("申请成功"), with those
// other runs are making right now.
Result countOn(QSqlDatabase db, const QString& account, const QDate& day, int* count);

// One application's place in the day's count, taken before it is sent.
struct Slot
{
    enum Outcome { Taken, LimitReached } outcome = LimitReached;
    qint64 id = -1;
};
// Takes a place for the item in the account's count of day unless `limit` places (0: no
// limit) are taken already, by this run or any other: checked and taken in one statement,
// so two runs at once never pass the limit together.
Result takeSlot(QSqlDatabase db, const QString& account, const QString& itemId, int limit, const QDate& day, Slot* slot);
// The site accepted: the place counts for its day, and the item is recorded. One transaction.
Result recordAccepted(QSqlDatabase db, const Slot& slot, const QString& account, const QString& itemId, const QDate& day);
// The site answered "已申请": the place is given back and the item recorded. One transaction.
Result recordAlready(QSqlDatabase db, const Slot& slot, const QString& account, const QString& itemId, const QDate& day);
// No application was accepted: the place is given back.
Result releaseSlot(QSqlDatabase db, const Slot& slot);
}
