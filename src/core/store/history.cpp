#include "core/store/history.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
const char kAccepted[] = "申请成功";
const char kSlot[] = "slot";

using Result = History::Result;

QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

Result done()
{
    return {Result::Done, QString()};
}

// Another connection's lock: SQLITE_BUSY (5) or SQLITE_LOCKED (6).
bool isBusy(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("5") || code == QLatin1String("6") || code.startsWith(QLatin1String("5 "))
        || error.text().contains(QLatin1String("locked"), Qt::CaseInsensitive);
}

Result fail(const QSqlDatabase& db, const QString& what, const QSqlError& error)
{
    Result r;
    r.outcome = isBusy(error) ? Result::Busy : Result::Failed;
    r.error = QStringLiteral("%1: %2 (%3)").arg(db.databaseName(), error.text(), what);
    if (!r.busy())
        qWarning() << "database write or read failed:" << r.error;
    return r;
}

Result exec(const QSqlDatabase& db, QSqlQuery& query)
{
    if (query.exec())
        return done();
    return fail(db, query.lastQuery(), query.lastError());
}

bool usable(const QSqlDatabase& db, Result* r)
{
    if (db.isOpen())
        return true;
    r->outcome = Result::Failed;
    r->error = QStringLiteral("%1: the database is not open").arg(db.databaseName());
    return false;
}

Result insertHistory(QSqlDatabase db, const QString& account, const QString& itemId, const QDate& day)
{
    // One statement: the unique key on (muser, msucess) keeps one row per item and account,
    // whichever process writes it.
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("insert or ignore into tbSucess(msucess,muser,mdate) values(?,?,?)"));
    insert.addBindValue(itemId);
    insert.addBindValue(account);
    insert.addBindValue(dayText(day));
    return exec(db, insert);
}

// Runs the steps in one transaction; nothing of them stays when one fails.
template <typename Steps>
Result inTransaction(QSqlDatabase db, const char* what, Steps steps)
{
    Result r;
    if (!usable(db, &r))
        return r;
    if (!db.transaction())
        return fail(db, QLatin1String(what), db.lastError());
    r = steps();
    if (!r.done()) {
        db.rollback();   // the step said why
        return r;
    }
    if (db.commit())
        return done();
    r = fail(db, QLatin1String(what), db.lastError());
    db.rollback();
    return r;
}
}

Result History::recordedIds(QSqlDatabase db, const QString& account, QSet<QString>* ids)
{
    Result r;
    if (!usable(db, &r))
        return r;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select msucess from tbSucess where muser=?"));
    query.addBindValue(account);
    r = exec(db, query);
    if (!r.done())
        return r;
    ids->clear();
    while (query.next())
        ids->insert(query.value(0).toString());
    return r;
}

Result History::isRecorded(QSqlDatabase db, const QString& account, const QString& itemId, bool* recorded)
{
    Result r;
    if (!usable(db, &r))
        return r;
    QSqlQuery known(db);
    known.prepare(QStringLiteral("select 1 from tbSucess where muser=? and msucess=? limit 1"));
    known.addBindValue(account);
    known.addBindValue(itemId);
    r = exec(db, known);
    if (r.done())
        *recorded = known.next();
    return r;
}

Result History::record(QSqlDatabase db, const QString& account, const QString& itemId, const QDate& day)
{
    Result r;
    if (!usable(db, &r))
        return r;
    return insertHistory(db, account, itemId, day);
}

Result History::countOn(QSqlDatabase db, const QString& account, const QDate& day, int* count)
{
    Result r;
    if (!usable(db, &r))
        return r;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select count(*) from tbQuota where muser=? and mdate=?"));
    query.addBindValue(account);
    query.addBindValue(dayText(day));
    r = exec(db, query);
    if (!r.done())
        return r;
    if (!query.next())
        return fail(db, query.lastQuery(), query.lastError());
    *count = query.value(0).toInt();
    return r;
}

Result History::takeSlot(QSqlDatabase db, const QString& account, const QString& itemId, int limit, const QDate& day, Slot* slot)
{
    Result r;
    if (!usable(db, &r))
        return r;
    const QString date = dayText(day);
    QSqlQuery insert(db);
    if (limit > 0) {
        // The count and the insert are one statement: SQLite takes the write lock before it
        // counts, so a second process counts this place too.
        insert.prepare(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate) select ?,?,?,? "
                                      "where (select count(*) from tbQuota where muser=? and mdate=?) < ?"));
        insert.addBindValue(account);
        insert.addBindValue(itemId);
        insert.addBindValue(date);
        insert.addBindValue(QLatin1String(kSlot));
        insert.addBindValue(account);
        insert.addBindValue(date);
        insert.addBindValue(limit);
    } else {
        insert.prepare(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate) values(?,?,?,?)"));
        insert.addBindValue(account);
        insert.addBindValue(itemId);
        insert.addBindValue(date);
        insert.addBindValue(QLatin1String(kSlot));
    }
    r = exec(db, insert);
    if (!r.done())
        return r;
    if (insert.numRowsAffected() < 1) {
        slot->outcome = Slot::LimitReached;
        return r;
    }
    slot->outcome = Slot::Taken;
    slot->id = insert.lastInsertId().toLongLong();
    return r;
}

Result History::recordAccepted(QSqlDatabase db, const Slot& slot, const QString& account, const QString& itemId, const QDate& day)
{
    return inTransaction(db, "recordAccepted", [&] {
        QSqlQuery counted(db);
        counted.prepare(QStringLiteral("update tbQuota set mstate=? where mid=?"));
        counted.addBindValue(QString::fromUtf8(kAccepted));
        counted.addBindValue(slot.id);
        const Result r = exec(db, counted);
        return r.done() ? insertHistory(db, account, itemId, day) : r;
    });
}

Result History::recordAlready(QSqlDatabase db, const Slot& slot, const QString& account, const QString& itemId, const QDate& day)
{
    return inTransaction(db, "recordAlready", [&] {
        QSqlQuery release(db);
        release.prepare(QStringLiteral("delete from tbQuota where mid=?"));
        release.addBindValue(slot.id);
        const Result r = exec(db, release);
        return r.done() ? insertHistory(db, account, itemId, day) : r;
    });
}

Result History::releaseSlot(QSqlDatabase db, const Slot& slot)
{
    Result r;
    if (!usable(db, &r))
        return r;
    QSqlQuery release(db);
    release.prepare(QStringLiteral("delete from tbQuota where mid=?"));
    release.addBindValue(slot.id);
    return exec(db, release);
}
