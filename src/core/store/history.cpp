#include "core/store/history.h"
#include "core/platform/processidentity.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <utility>

namespace {
const char kAccepted[] = "申请成功";
const char kSlot[] = "slot";
const char kLost[] = "lost";

using Result = History::Result;

// Days are stored and compared as text, so writers and readers of mdate must share this form: 5
// March 2024 is "2024-03-05".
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

Result fail(const History::Connection& db, const QString& what, const QSqlError& error)
{
    Result r;
    r.outcome = isBusy(error) ? Result::Busy : Result::Failed;
    r.error = QStringLiteral("%1: %2 (%3)").arg(db.database().databaseName(), error.text(), what);
    if (!r.busy())
        qWarning() << "database write or read failed:" << r.error;
    return r;
}

Result exec(const History::Connection& db, QSqlQuery& query)
{
    if (query.exec())
        return done();
    return fail(db, query.lastQuery(), query.lastError());
}

bool usable(const History::Connection& db, Result* r)
{
    if (db.database().isOpen())
        return true;
    r->outcome = Result::Failed;
    r->error = QStringLiteral("%1: the database is not open").arg(db.database().databaseName());
    return false;
}

Result insertHistory(const History::Connection& db, const QString& account, const QString& itemId, const QDate& day)
{
    // One statement: the unique key on (muser, msucess) keeps one row per item and account,
    // whichever process writes it.
    const History::Connection::Statement insert =
        db.prepare(QStringLiteral("insert or ignore into tbSucess(msucess,muser,mdate) values(?,?,?)"));
    insert->addBindValue(itemId);
    insert->addBindValue(account);
    insert->addBindValue(dayText(day));
    return exec(db, *insert);
}

bool statement(const History::Connection& db, const char* text, Result* r)
{
    const History::Connection::Statement q = db.prepare(QLatin1String(text));
    if (q->exec())
        return true;
    *r = fail(db, QLatin1String(text), q->lastError());
    return false;
}

// Runs the steps in one transaction; nothing of them stays when one fails. An immediate one
// takes the write lock before its first read, so what it read still holds when it writes.
template <typename Steps>
Result inTransaction(const History::Connection& db, const char* what, Steps steps, bool immediate = false)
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

Result markLost(const History::Connection& db, qint64 id)
{
    const History::Connection::Statement lost = db.prepare(QStringLiteral("update tbQuota set mstate=? where mid=?"));
    lost->addBindValue(QLatin1String(kLost));
    lost->addBindValue(id);
    return exec(db, *lost);
}
}

History::Connection::Connection(QSqlDatabase db, bool keep)
    : m_db(std::move(db))
    , m_keep(keep)
{
}

History::Connection::~Connection() = default;

History::Connection::Statement::Statement(std::unique_ptr<QSqlQuery> own, QSqlQuery* query, bool* lent)
    : m_own(std::move(own))
    , m_query(m_own ? m_own.get() : query)
    , m_lent(lent)
{
}

History::Connection::Statement::Statement(Statement&& other) noexcept
    : m_own(std::move(other.m_own))
    , m_query(std::exchange(other.m_query, nullptr))
    , m_lent(std::exchange(other.m_lent, nullptr))
{
}

History::Connection::Statement::~Statement()
{
    if (!m_lent)
        return;
    // Reset: a read left open would hold the file as it was, and a write could not commit.
    m_query->finish();
    *m_lent = false;
}

History::Connection::Statement History::Connection::prepare(const QString& sql) const
{
    if (m_keep && m_db.isOpen()) {
        Kept& kept = m_kept[sql];
        if (!kept.lent) {
            if (!kept.query) {
                auto query = std::make_unique<QSqlQuery>(m_db);
                if (query->prepare(sql))
                    kept.query = std::move(query);
                else
                    return Statement(std::move(query), nullptr, nullptr);   // not kept: its exec() fails and says why
            }
            kept.lent = true;
            return Statement(nullptr, kept.query.get(), &kept.lent);
        }
    }
    auto query = std::make_unique<QSqlQuery>(m_db);
    query->prepare(sql);
    return Statement(std::move(query), nullptr, nullptr);
}

Result History::recordedIds(const Connection& db, const QString& account, QSet<QString>* ids)
{
    Result r;
    if (!usable(db, &r))
        return r;
    const Connection::Statement query = db.prepare(QStringLiteral("select msucess from tbSucess where muser=?"));
    query->addBindValue(account);
    r = exec(db, *query);
    if (!r.done())
        return r;
    ids->clear();
    while (query->next())
        ids->insert(query->value(0).toString());
    return r;
}

Result History::isRecorded(const Connection& db, const QString& account, const QString& itemId, bool* recorded)
{
    Result r;
    if (!usable(db, &r))
        return r;
    const Connection::Statement known = db.prepare(QStringLiteral("select 1 from tbSucess where muser=? and msucess=? limit 1"));
    known->addBindValue(account);
    known->addBindValue(itemId);
    r = exec(db, *known);
    if (r.done())
        *recorded = known->next();
    return r;
}

Result History::record(const Connection& db, const QString& account, const QString& itemId, const QDate& day)
{
    Result r;
    if (!usable(db, &r))
        return r;
    return insertHistory(db, account, itemId, day);
}

Result History::countOn(const Connection& db, const QString& account, const QDate& day, int* count)
{
    Result r;
    if (!usable(db, &r))
        return r;
    const Connection::Statement query = db.prepare(QStringLiteral("select count(*) from tbQuota where muser=? and mdate=?"));
    query->addBindValue(account);
    query->addBindValue(dayText(day));
    r = exec(db, *query);
    if (!r.done())
        return r;
    if (!query->next())
        return fail(db, query->lastQuery(), query->lastError());
    *count = query->value(0).toInt();
    return r;
}

Result History::takeSlot(const Connection& db, const QString& account, const QString& itemId, int limit, const QDate& day, Slot* slot,
                         bool reapply)
{
    const QString date = dayText(day);
    const QString self = ProcessIdentity::self();
    Slot taken;
    const Result r = inTransaction(db, "takeSlot", [&]() -> Result {
        Result step;
        if (!reapply) {
            const Connection::Statement known =
                db.prepare(QStringLiteral("select 1 from tbSucess where muser=? and msucess=? limit 1"));
            known->addBindValue(account);
            known->addBindValue(itemId);
            step = exec(db, *known);
            if (!step.done())
                return step;
            if (known->next()) {
                taken.outcome = Slot::Recorded;
                return step;
            }
        }
        QList<qint64> left;
        {
            // The state written out as the reservations' partial index names it: a bound value
            // there made SQLite compile the statement a second time at every item.
            const Connection::Statement reserved =
                db.prepare(QStringLiteral("select mid,mowner from tbQuota where muser=? and msucess=? and mstate='slot'"));
            reserved->addBindValue(account);
            reserved->addBindValue(itemId);
            step = exec(db, *reserved);
            if (!step.done())
                return step;
            while (reserved->next()) {
                const QString owner = reserved->value(1).toString();
                if (owner != self && !ProcessIdentity::gone(owner)) {
                    taken.outcome = Slot::Reserved;
                    return step;
                }
                left << reserved->value(0).toLongLong();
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
            const Connection::Statement count = db.prepare(QStringLiteral("select count(*) from tbQuota where muser=? and mdate=?"));
            count->addBindValue(account);
            count->addBindValue(date);
            step = exec(db, *count);
            if (!step.done())
                return step;
            if (!count->next())
                return fail(db, count->lastQuery(), count->lastError());
            if (count->value(0).toInt() >= limit) {
                taken.outcome = Slot::LimitReached;
                return step;
            }
        }
        const Connection::Statement insert =
            db.prepare(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate,mowner) values(?,?,?,?,?)"));
        insert->addBindValue(account);
        insert->addBindValue(itemId);
        insert->addBindValue(date);
        insert->addBindValue(QLatin1String(kSlot));
        insert->addBindValue(self);
        step = exec(db, *insert);
        if (!step.done())
            return step;
        taken.outcome = Slot::Taken;
        taken.id = insert->lastInsertId().toLongLong();
        return step;
    }, true);
    if (r.done())
        *slot = taken;
    return r;
}

Result History::recordAccepted(const Connection& db, const Slot& slot, const QString& account, const QString& itemId, const QDate& day)
{
    return inTransaction(db, "recordAccepted", [&] {
        const Connection::Statement counted = db.prepare(QStringLiteral("update tbQuota set mstate=? where mid=?"));
        counted->addBindValue(QString::fromUtf8(kAccepted));
        counted->addBindValue(slot.id);
        const Result r = exec(db, *counted);
        return r.done() ? insertHistory(db, account, itemId, day) : r;
    });
}

Result History::recordAlready(const Connection& db, const Slot& slot, const QString& account, const QString& itemId, const QDate& day)
{
    return inTransaction(db, "recordAlready", [&] {
        const Connection::Statement release = db.prepare(QStringLiteral("delete from tbQuota where mid=?"));
        release->addBindValue(slot.id);
        const Result r = exec(db, *release);
        return r.done() ? insertHistory(db, account, itemId, day) : r;
    });
}

Result History::releaseSlot(const Connection& db, const Slot& slot)
{
    Result r;
    if (!usable(db, &r))
        return r;
    const Connection::Statement release = db.prepare(QStringLiteral("delete from tbQuota where mid=?"));
    release->addBindValue(slot.id);
    return exec(db, *release);
}

Result History::recordLost(const Connection& db, const Slot& slot)
{
    Result r;
    if (!usable(db, &r))
        return r;
    return markLost(db, slot.id);
}

Result History::settleLeftPlaces(const Connection& db, QList<LeftPlace>* left)
{
    const QString self = ProcessIdentity::self();
    QList<LeftPlace> found;
    const Result r = inTransaction(db, "settleLeftPlaces", [&]() -> Result {
        QList<qint64> ids;
        Result step;
        {
            const Connection::Statement places =
                db.prepare(QStringLiteral("select mid,muser,msucess,mdate,mowner from tbQuota where mstate=?"));
            places->addBindValue(QLatin1String(kSlot));
            step = exec(db, *places);
            if (!step.done())
                return step;
            while (places->next()) {
                const QString owner = places->value(4).toString();
                if (owner == self || !ProcessIdentity::gone(owner))
                    continue;
                ids << places->value(0).toLongLong();
                found.append({places->value(1).toString(), places->value(2).toString(),
                              QDate::fromString(places->value(3).toString(), QStringLiteral("yyyy-MM-dd")), owner});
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
