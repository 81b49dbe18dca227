#include "core/store/history.h"
#include "core/base/clock.h"
#include "core/base/globals.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {
QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

bool exec(QSqlQuery& query)
{
    if (query.exec())
        return true;
    qDebug() << "database statement failed:" << query.lastQuery() << query.lastError().text();
    return false;
}
}

QSet<QString> History::recordedIds(const QString& account)
{
    QSet<QString> ids;
    if (!ms_db.isOpen())
        return ids;
    QSqlQuery query(ms_db);
    query.prepare(QStringLiteral("select msucess from tbSucess where muser=?"));
    query.addBindValue(account);
    if (!exec(query))
        return ids;
    while (query.next())
        ids.insert(query.value(0).toString());
    return ids;
}

bool History::record(const QString& account, const QString& itemId)
{
    if (!ms_db.isOpen())
        return false;
    {
        QSqlQuery known(ms_db);
        known.prepare(QStringLiteral("select 1 from tbSucess where muser=? and msucess=? limit 1"));
        known.addBindValue(account);
        known.addBindValue(itemId);
        if (!exec(known))
            return false;
        if (known.next())
            return true;
    }
    QSqlQuery insert(ms_db);
    insert.prepare(QStringLiteral("insert into tbSucess(msucess,muser,mdate) values(?,?,?)"));
    insert.addBindValue(itemId);
    insert.addBindValue(account);
    insert.addBindValue(dayText(AppClock::today()));
    return exec(insert);
}

int History::countOn(const QString& account, const QDate& day)
{
    if (!ms_db.isOpen())
        return 0;
    QSqlQuery query(ms_db);
    query.prepare(QStringLiteral("select count(*) from tbSucess where muser=? and mdate=?"));
    query.addBindValue(account);
    query.addBindValue(dayText(day));
    if (!exec(query) || !query.next())
        return 0;
    return query.value(0).toInt();
}
