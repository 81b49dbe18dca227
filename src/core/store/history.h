#pragma once
// What the run remembers between runs and processes: the items each account has applied
// for (tbSucess, one row per item and account, dated), and each account's applications of
// the day (tbQuota), which every run and process on the machine counts against its limit.
// Every write is checked: a failure returns false (or nothing) and lastError() says why.
#include <QDate>
#include <QSet>
#include <QString>
#include <optional>

namespace History {
// The ids recorded for the account; nothing when the database can't be read.
std::optional<QSet<QString>> recordedIds(const QString& account);
// Whether the item is recorded for the account; nothing when the database can't be read.
std::optional<bool> isRecorded(const QString& account, const QString& itemId);
// Records an item for the account, dated today; one row per item and account however often
// it is recorded, by any process. False when the row could not be written.
bool record(const QString& account, const QString& itemId);

// The account's applications on that day that the site accepted ("申请成功"), with those
// other runs are making right now.
std::optional<int> countOn(const QString& account, const QDate& day);

// One application's place in the day's count, taken before it is sent.
struct Slot
{
    enum Outcome { Taken, LimitReached, Failed } outcome = Failed;
    qint64 id = -1;
};
// Takes a place for the item in the account's count of today unless `limit` places (0: no
// limit) are taken already, by this run or any other: checked and taken in one statement,
// so two runs at once never pass the limit together.
Slot takeSlot(const QString& account, const QString& itemId, int limit);
// The site accepted: the place counts for its day, and the item is recorded. One transaction.
bool recordAccepted(const Slot& slot, const QString& account, const QString& itemId);
// The site answered "已申请": the place is given back and the item recorded. One transaction.
bool recordAlready(const Slot& slot, const QString& account, const QString& itemId);
// No application was accepted: the place is given back.
bool releaseSlot(const Slot& slot);

// Why the last read or write failed: the database file and the driver's words.
QString lastError();
}
