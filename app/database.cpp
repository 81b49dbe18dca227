/*
 * Opens the SQLite database behind the shared ms_db connection and prepares its three tables:
 * results per day, successes and users. Initialisation tries a per-user data folder first and the
 * program folder second, then makes sure today has a result row and that the success table has its
 * user column. The other functions work on the same connection, so it must be open before they are
 * called. Dates are stored as yyyy-MM-dd text, whose alphabetical order is also date order.
 */
#include "app/apppaths.h"
#include "app/clock.h"
#include "app/commonmiaolu.h"
#include "app/globals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QVariant>

namespace {
const QString kResult = QStringLiteral("tbResult");
const QString kSucess = QStringLiteral("tbSucess");
const QString kUsers = QStringLiteral("tbUsers");

QString todayText()
{
    return AppClock::today().toString(QStringLiteral("yyyy-MM-dd"));
}

// Errors are dropped on purpose of the callers below: creating a table that exists, or dropping
// one that does not, fails and changes nothing.
void run(const QString& statement)
{
    QSqlQuery query(ms_db);
    query.exec(statement);
}

// There is no "if not exists" in the statement, so on later starts it fails and the existing table
// keeps its rows and its old columns.
void createTable(const QString& table, const char* columns)
{
    run(QStringLiteral("create table %1").arg(table) + QLatin1String(columns));
}

QString baseFolder()
{
    // APPDATA wins when it is set; otherwise Qt names the user's generic data folder.
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty())
        return appData;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

void releaseConnection()
{
    // The driver lives in a plugin; let go of it while the application still exists.
    ms_db.close();
    // Qt requires that no QSqlDatabase copy still refers to a connection when it is removed, so
    // the global is emptied first.
    ms_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}
}

bool CommonMiaolu::initDatabase()
{
    // Makes a repeated call start from a fresh connection instead of adding a second one under the
    // same default name.
    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        releaseConnection();
    ms_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        // Post routines run when the QCoreApplication is destroyed. The static flag keeps repeated
        // calls from registering the routine more than once.
        qAddPostRoutine(releaseConnection);
        cleanupRegistered = true;
    }
    if (!openDatabaseIn(baseFolder()) && !openDatabaseAt(AppPaths::appFolder()))
        return false;

    createTable(kResult, "(mid integer primary key autoincrement,mdate date,mscu integer,merr integer,mscu_sk interger)");

    QSqlQuery today(ms_db);
    today.prepare(QStringLiteral("select mdate,mscu,mscu_sk from %1 where mdate=?").arg(kResult));
    today.addBindValue(todayText());
    // A row for today is reused, so its mscu and mscu_sk counts survive a restart; the first start
    // of a day inserts a row of zeros.
    if (today.exec() && today.next()) {
        run(QStringLiteral("update %1 set merr=0").arg(kResult));
    } else {
        QSqlQuery insert(ms_db);
        insert.prepare(QStringLiteral("insert into %1(mdate,mscu,merr,mscu_sk) values(?,0,0,0)").arg(kResult));
        insert.addBindValue(todayText());
        insert.exec();
    }

    bool isFindUser = false;
    QSqlQuery info(ms_db);
    // Looks for the muser column by listing the table's columns. A table that does not exist lists
    // none and is treated like one without the column.
    if (info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(kSucess))) {
        const int nameColumn = info.record().indexOf(QStringLiteral("name"));
        while (info.next()) {
            const QString field = info.value(nameColumn).toString();
            qDebug() << "field" << field;
            if (field == QLatin1String("muser")) {
                isFindUser = true;
                break;
            }
        }
    }
    // Ends the read, which may have stopped midway; SQLite refuses to drop a table while a
    // statement is still active.
    info.finish();
    qDebug() << "isFindUser" << isFindUser;
    // A success table without muser is dropped with its rows, because the create below cannot add
    // a column to an existing table.
    if (!isFindUser)
        run(QStringLiteral("drop table %1").arg(kSucess));

    createTable(kSucess, "(mid integer primary key autoincrement,msucess vchar,muser vchar,mdate date)");
    createTable(kUsers, "(mid integer primary key autoincrement,muser vchar,mpasswd vchar)");
    return true;
}

bool CommonMiaolu::openDatabaseIn(const QString& base)
{
    const QString folder = base + QStringLiteral("/Miaolul");
    const QString file = folder + QLatin1Char('/') + ms_dbFileName;
    if (!QDir(folder).exists()) {
        if (QDir().mkpath(folder))
            qDebug() << QStringLiteral("%1文件夹创建成功").arg(folder);
        else
            qDebug() << QStringLiteral("%1文件夹创建失败").arg(folder);
    }
    ms_db.setDatabaseName(file);
    if (ms_db.open())
        return true;
    qDebug() << QStringLiteral("%1数据库文件建立失败").arg(file);
    return false;
}

bool CommonMiaolu::openDatabaseAt(const QString& folder)
{
    const QString file = folder + QLatin1Char('/') + ms_dbFileName;
    ms_db.setDatabaseName(file);
    if (ms_db.open())
        return true;
    qDebug() << QStringLiteral("%1数据库文件建立失败").arg(file);
    return false;
}

void CommonMiaolu::purgeResults()
{
    QSqlQuery query(ms_db);
    // Today's row stays, as the comparison is strict: on 2024-03-10 a row of 2024-03-09 goes.
    query.prepare(QStringLiteral("delete from %1 where mdate<?").arg(kResult));
    query.addBindValue(todayText());
    query.exec();
}

void CommonMiaolu::clearTable(const QString& table)
{
    // Table names come from the program; anything else is refused.
    if (table != kSucess && table != kUsers && table != kResult) {
        qDebug() << "clearTable refused" << table;
        return;
    }
    run(QStringLiteral("delete from %1").arg(table));
}
