#include "core/store/history.h"
#include "core/platform/processidentity.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
const char kAccepted[] = "申请成功";
const char kSlot[] = "slot";
const char kLost[] = "lost";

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

bool statement(const QSqlDatabase& db, const char* text, Result* r)
{
    QSqlQuery q(db);
    if (q.exec(QLatin1String(text)))
        return true;
    *r = fail(db, QLatin1String(text), q.lastError());
    return false;
}

// Runs the steps in one transaction; nothing of them stays when one fails. An immediate one
// takes the write lock before its first read, so what it read still holds when it writes.
template <typename Steps>
Result inTransaction(QSqlDatabase db, const char* what, Steps steps, bool immediate = false)
{
    Result r;
    if (!usable(db, &r))
        return r;
    if (!statement(db, immediate ? "begin immediate" : "begin", &r))
        return r;
    r = steps();
    Result ended;
    if (r.done() && statement(db, "commit", &ended))
        return r;
    if (r.done())
        r = ended;
    Result ignored;
    statement(db, "rollback", &ignored);   // the step (or the commit) said why
    if (!r.done())
        qDebug() << what << "rolled back";
    return r;
}

Result markLost(const QSqlDatabase& db, qint64 id)
{
    QSqlQuery lost(db);
    lost.prepare(QStringLiteral("update tbQuota set mstate=? where mid=?"));
    lost.addBindValue(QLatin1String(kLost));
    lost.addBindValue(id);
    return exec(db, lost);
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

Result History::takeSlot(QSqlDatabase db, const QString& account, const QString& itemId, int limit, const QDate& day, Slot* slot,
                         bool reapply)
{
    const QString date = dayText(day);
    const QString self = ProcessIdentity::self();
    Slot taken;
    const Result r = inTransaction(db, "takeSlot", [&]() -> Result {
        Result step;
        if (!reapply) {
            QSqlQuery known(db);
            known.prepare(QStringLiteral("select 1 from tbSucess where muser=? and msucess=? limit 1"));
            known.addBindValue(account);
            known.addBindValue(itemId);
            step = exec(db, known);
            if (!step.done())
                return step;
            if (known.next()) {
                taken.outcome = Slot::Recorded;
                return step;
            }
        }
        QList<qint64> left;
        {
            // The state written out as the reservations' partial index names it: a bound value
            // there made SQLite compile the statement a second time at every item.
            QSqlQuery reserved(db);
            reserved.prepare(QStringLiteral("select mid,mowner from tbQuota where muser=? and msucess=? and mstate='slot'"));
            reserved.addBindValue(account);
            reserved.addBindValue(itemId);
            step = exec(db, reserved);
            if (!step.done())
                return step;
            while (reserved.next()) {
                const QString owner = reserved.value(1).toString();
                if (owner != self && !ProcessIdentity::gone(owner)) {
                    taken.outcome = Slot::Reserved;
                    return step;
                }
                left << reserved.value(0).toLongLong();
            }
        }
        for (const qint64 id : std::as_const(left)) {
            qWarning() << "the place of item" << itemId << "(row" << id
                       << ") was left without its answer by a run that has ended: counted for its day, the item goes out again";
            step = markLost(db, id);
            if (!step.done())
                return step;
        }
        if (limit > 0) {
            QSqlQuery count(db);
            count.prepare(QStringLiteral("select count(*) from tbQuota where muser=? and mdate=?"));
            count.addBindValue(account);
            count.addBindValue(date);
            step = exec(db, count);
            if (!step.done())
                return step;
            if (!count.next())
                return fail(db, count.lastQuery(), count.lastError());
            if (count.value(0).toInt() >= limit) {
                taken.outcome = Slot::LimitReached;
                return step;
            }
        }
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate,mowner) values(?,?,?,?,?)"));
        insert.addBindValue(account);
        insert.addBindValue(itemId);
        insert.addBindValue(date);
        insert.addBindValue(QLatin1String(kSlot));
        insert.addBindValue(self);
        step = exec(db, insert);
        if (!step.done())
            return step;
        taken.outcome = Slot::Taken;
        taken.id = insert.lastInsertId().toLongLong();
        return step;
    }, true);
    if (r.done())
        *slot = taken;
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

Result History::recordLost(QSqlDatabase db, const Slot& slot)
{
    Result r;
    if (!usable(db, &r))
        return r;
    return markLost(db, slot.id);
}

Result History::settleLeftPlaces(QSqlDatabase db, QList<LeftPlace>* left)
{
    const QString self = ProcessIdentity::self();
    QList<LeftPlace> found;
    const Result r = inTransaction(db, "settleLeftPlaces", [&]() -> Result {
        QList<qint64> ids;
        Result step;
        {
            QSqlQuery places(db);
            places.prepare(QStringLiteral("select mid,muser,msucess,mdate,mowner from tbQuota where mstate=?"));
            places.addBindValue(QLatin1String(kSlot));
            step = exec(db, places);
            if (!step.done())
                return step;
            while (places.next()) {
                const QString owner = places.value(4).toString();
                if (owner == self || !ProcessIdentity::gone(owner))
                    continue;
                ids << places.value(0).toLongLong();
                found.append({places.value(1).toString(), places.value(2).toString(),
                              QDate::fromString(places.value(3).toString(), QStringLiteral("yyyy-MM-dd")), owner});
            }
        }
        for (const qint64 id : std::as_const(ids)) {
            step = markLost(db, id);
            if (!step.done())
                return step;
        }
        return step;
    }, true);
    if (r.done())
        *left = found;
    return r;
}
