/*
 * Stores what each account has applied for: items in tbSucess, the day's places in tbQuota, both
 * through the shared connection ms_db. An application starts with takeSlot(), and the Slot it
 * returns goes to recordAccepted(), recordAlready() or releaseSlot(), which find the tbQuota row
 * by the slot's id. The two record methods change that row and add the tbSucess row inside
 * inTransaction(), so the tables agree. Failures end up in one shared text, which lastError()
 * returns and a later success doesn't clear.
 */
#include "core/store/history.h"
#include "core/base/clock.h"
#include "core/base/globals.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
const char kAccepted[] = "申请成功";
const char kSlot[] = "slot";

QString& lastErrorText()
{
    static QString text;
    return text;
}

// Days are stored and compared as text, so writers and readers of mdate must share this form: 5
// March 2024 is "2024-03-05".
QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// Returns false so that a caller can pass the failure on in one line. The three-argument arg()
// fills all places at once, so a "%1" inside a path or an SQL text is left alone.
bool fail(const QString& what, const QSqlError& error)
{
    lastErrorText() = QStringLiteral("%1: %2 (%3)").arg(ms_db.databaseName(), error.text(), what);
    qWarning() << "database write or read failed:" << lastErrorText();
    return false;
}

bool exec(QSqlQuery& query)
{
    if (query.exec())
        return true;
    return fail(query.lastQuery(), query.lastError());
}

bool usable()
{
    if (ms_db.isOpen())
        return true;
    lastErrorText() = QStringLiteral("%1: the database is not open").arg(ms_db.databaseName());
    return false;
}

// A repeated item counts as success: the insert is ignored and the row keeps its first date. The
// values are bound in the order of the column list, item before account.
bool insertHistory(const QString& account, const QString& itemId)
{
    // One statement: the unique key on (muser, msucess) keeps one row per item and account,
    // whichever process writes it.
    QSqlQuery insert(ms_db);
    insert.prepare(QStringLiteral("insert or ignore into tbSucess(msucess,muser,mdate) values(?,?,?)"));
    insert.addBindValue(itemId);
    insert.addBindValue(account);
    insert.addBindValue(dayText(AppClock::today()));
    return exec(insert);
}

// Runs the steps in one transaction; nothing of them stays when one fails.
template <typename Steps>
bool inTransaction(const char* what, Steps steps)
{
    if (!usable())
        return false;
    if (!ms_db.transaction())
        return fail(QLatin1String(what), ms_db.lastError());
    if (!steps()) {
        ms_db.rollback();   // the step said why
        return false;
    }
    if (ms_db.commit())
        return true;
    // The reason is read before the rollback, which could replace the connection's last error.
    fail(QLatin1String(what), ms_db.lastError());
    // SQLite can keep the transaction open after a failed commit, for instance when the file is
    // busy; left open, it would make the next transaction() fail.
    ms_db.rollback();
    return false;
}
}

// An empty set means that the account has no items; a failed read gives nullopt, so the caller can
// tell the two apart.
std::optional<QSet<QString>> History::recordedIds(const QString& account)
{
    if (!usable())
        return std::nullopt;
    QSet<QString> ids;
    QSqlQuery query(ms_db);
    query.prepare(QStringLiteral("select msucess from tbSucess where muser=?"));
    query.addBindValue(account);
    if (!exec(query))
        return std::nullopt;
    while (query.next())
        ids.insert(query.value(0).toString());
    return ids;
}

std::optional<bool> History::isRecorded(const QString& account, const QString& itemId)
{
    if (!usable())
        return std::nullopt;
    QSqlQuery known(ms_db);
    known.prepare(QStringLiteral("select 1 from tbSucess where muser=? and msucess=? limit 1"));
    known.addBindValue(account);
    known.addBindValue(itemId);
    if (!exec(known))
        return std::nullopt;
    return known.next();
}

bool History::record(const QString& account, const QString& itemId)
{
    return usable() && insertHistory(account, itemId);
}

std::optional<int> History::countOn(const QString& account, const QDate& day)
{
    if (!usable())
        return std::nullopt;
    QSqlQuery query(ms_db);
    query.prepare(QStringLiteral("select count(*) from tbQuota where muser=? and mdate=?"));
    query.addBindValue(account);
    query.addBindValue(dayText(day));
    // count(*) yields a row even when nothing matches, so a missing row is a failed read and not a
    // count of 0. Rows count whatever their mstate.
    if (!exec(query) || !query.next())
        return std::nullopt;
    return query.value(0).toInt();
}

History::Slot History::takeSlot(const QString& account, const QString& itemId, int limit)
{
    // A Slot starts as Failed with id -1, so the early returns report a failure.
    Slot slot;
    if (!usable())
        return slot;
    // Read once, so the count and the new row use the same day even if midnight passes in between.
    const QString today = dayText(AppClock::today());
    QSqlQuery insert(ms_db);
    // With limit 3 and two rows today, 2 < 3 inserts the third; with three rows, 3 < 3 is false
    // and nothing is inserted.
    if (limit > 0) {
        // The count and the insert are one statement: SQLite takes the write lock before it
        // counts, so a second process counts this place too.
        insert.prepare(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate) select ?,?,?,? "
                                      "where (select count(*) from tbQuota where muser=? and mdate=?) < ?"));
        insert.addBindValue(account);
        insert.addBindValue(itemId);
        insert.addBindValue(today);
        insert.addBindValue(QLatin1String(kSlot));
        insert.addBindValue(account);
        insert.addBindValue(today);
        insert.addBindValue(limit);
    } else {
        insert.prepare(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate) values(?,?,?,?)"));
        insert.addBindValue(account);
        insert.addBindValue(itemId);
        insert.addBindValue(today);
        insert.addBindValue(QLatin1String(kSlot));
    }
    if (!exec(insert))
        return slot;
    // The statement succeeded but added no row: the where clause found the day full.
    if (insert.numRowsAffected() < 1) {
        slot.outcome = Slot::LimitReached;
        return slot;
    }
    slot.outcome = Slot::Taken;
    // Asked for only after a row went in; otherwise SQLite would give the id of an earlier insert
    // on this connection.
    slot.id = insert.lastInsertId().toLongLong();
    return slot;
}

// mdate is left alone, so a place taken before midnight still counts for the day it was taken,
// while the tbSucess row gets the date of this call.
bool History::recordAccepted(const Slot& slot, const QString& account, const QString& itemId)
{
    return inTransaction("recordAccepted", [&] {
        QSqlQuery counted(ms_db);
        counted.prepare(QStringLiteral("update tbQuota set mstate=? where mid=?"));
        counted.addBindValue(QString::fromUtf8(kAccepted));
        counted.addBindValue(slot.id);
        return exec(counted) && insertHistory(account, itemId);
    });
}

// The row is deleted, not marked, because countOn() and takeSlot() count rows without looking at
// mstate.
bool History::recordAlready(const Slot& slot, const QString& account, const QString& itemId)
{
    return inTransaction("recordAlready", [&] {
        QSqlQuery release(ms_db);
        release.prepare(QStringLiteral("delete from tbQuota where mid=?"));
        release.addBindValue(slot.id);
        return exec(release) && insertHistory(account, itemId);
    });
}

bool History::releaseSlot(const Slot& slot)
{
    if (!usable())
        return false;
    QSqlQuery release(ms_db);
    release.prepare(QStringLiteral("delete from tbQuota where mid=?"));
    release.addBindValue(slot.id);
    return exec(release);
}

QString History::lastError()
{
    return lastErrorText();
}
