#include "core/store/database.h"
#include "core/base/apppaths.h"
#include "core/base/clock.h"
#include "core/platform/privatefiles.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QVariant>

namespace {
const QString kResult = QStringLiteral("tbResult");
const QString kSucess = QStringLiteral("tbSucess");
const QString kUsers = QStringLiteral("tbUsers");
const QString kQuota = QStringLiteral("tbQuota");

const char kFileName[] = "mlaumiaolu.dll";
const char kRunConnection[] = "miaolu-run";

QSqlDatabase db()
{
    return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
}

struct Failure
{
    QString file;
    QString reason;
};

Failure& lastFailure()
{
    static Failure f;
    return f;
}

void failed(const QString& file, const QString& reason)
{
    lastFailure() = {file, reason};
    qWarning() << "database failed:" << file << reason;
}

QString todayText()
{
    return AppClock::today().toString(QStringLiteral("yyyy-MM-dd"));
}

// Every statement is checked; a failure is kept for lastError() and logged with the
// driver's words.
bool run(QSqlQuery& query, const QString& statement)
{
    if (query.exec(statement))
        return true;
    failed(db().databaseName(), query.lastError().text());
    qDebug() << "database statement failed:" << statement;
    return false;
}

bool run(const QString& statement)
{
    QSqlQuery query(db());
    return run(query, statement);
}

bool createTable(const QString& table, const char* columns)
{
    return run(QStringLiteral("create table if not exists %1").arg(table) + QLatin1String(columns));
}

const char kSucessColumns[] = "(mid integer primary key autoincrement,msucess vchar,muser vchar,mdate date)";
// Today's applications per account: a place taken before each application ("slot"), kept
// as "申请成功" when the site accepted it. Every run and process counts the same rows.
const char kQuotaColumns[] = "(mid integer primary key autoincrement,muser vchar,msucess vchar,mdate date,mstate vchar)";

// A file that opens is not yet a database: read its schema and write inside a transaction
// that is rolled back. Returns why it can't be used, or nothing.
QString unusableReason()
{
    {
        QSqlQuery schema(db());
        if (!schema.exec(QStringLiteral("select count(*) from sqlite_master")) || !schema.next())
            return QStringLiteral("schema unreadable: ") + schema.lastError().text();
    }
    if (!db().transaction())
        return QStringLiteral("no transaction: ") + db().lastError().text();
    QString reason;
    {
        QSqlQuery probe(db());
        if (!probe.exec(QStringLiteral("create table miaolu_probe(x integer)"))
            || !probe.exec(QStringLiteral("insert into miaolu_probe values(1)")))
            reason = QStringLiteral("not writable: ") + probe.lastError().text();
    }
    if (!db().rollback() && reason.isEmpty())
        reason = QStringLiteral("rollback failed: ") + db().lastError().text();
    return reason;
}

// The history names accounts: the file is the user's alone whatever the umask, made so
// before SQLite opens it (its -wal and -shm files take the database file's mode).
void keepPrivate(const QString& file)
{
    PrivateFiles::createFile(file);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (QFileInfo(file + QLatin1String(suffix)).isFile())
            PrivateFiles::restrict(file + QLatin1String(suffix));
    }
}

const QString kBusyTimeout = QStringLiteral("QSQLITE_BUSY_TIMEOUT=");

bool openUsable(const QString& file, int lockWaitMs)
{
    keepPrivate(file);
    QSqlDatabase main = db();
    main.setDatabaseName(file);
    // Another process (the window, a scheduled run) may hold the file for a moment.
    main.setConnectOptions(kBusyTimeout + QString::number(qMax(0, lockWaitMs)));
    if (!main.open()) {
        qDebug() << QStringLiteral("%1数据库文件建立失败").arg(file);
        failed(file, main.lastError().text());
        return false;
    }
    const QString reason = unusableReason();
    if (reason.isEmpty()) {
        // A run records every application: with a write-ahead log a commit does not wait for
        // the disk. A crash of the machine may lose the last records, never the file.
        QSqlQuery pragma(db());
        if (!pragma.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
            qDebug() << "database journal left as it was:" << pragma.lastError().text();
        return true;
    }
    qDebug() << QStringLiteral("%1数据库文件不可用").arg(file);
    failed(file, reason);
    db().close();
    return false;
}

QStringList columnsOf(const QString& table)
{
    QStringList names;
    QSqlQuery info(db());
    if (!run(info, QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return names;
    const int nameColumn = info.record().indexOf(QStringLiteral("name"));
    while (info.next())
        names << info.value(nameColumn).toString();
    return names;
}

// Results of older versions had no user column: their rows move into the new layout with
// an empty user, in one transaction, so a failure leaves the old table as it was.
bool migrateSucess()
{
    const QStringList columns = columnsOf(kSucess);
    // The diagnostic lines keep their old labels: a "field" line per column up to "muser".
    bool user = false;
    for (const QString& name : columns) {
        qDebug() << "field" << name;
        if ((user = name == QLatin1String("muser")))
            break;
    }
    qDebug() << "isFindUser" << user;
    if (columns.isEmpty() || columns.contains(QStringLiteral("muser")))
        return true;
    QStringList kept;
    for (const char* name : {"mid", "msucess", "mdate"}) {
        if (columns.contains(QLatin1String(name)))
            kept << QLatin1String(name);
    }
    const QString old = kSucess + QStringLiteral("_old");
    const QString copy = kept.isEmpty()
        ? QStringLiteral("insert into %1(muser) select '' from %2").arg(kSucess, old)
        : QStringLiteral("insert into %1(%2,muser) select %2,'' from %3").arg(kSucess, kept.join(QLatin1Char(',')), old);
    if (!db().transaction()) {
        failed(db().databaseName(), db().lastError().text());
        return false;
    }
    const bool moved = run(QStringLiteral("drop table if exists %1").arg(old))
        && run(QStringLiteral("alter table %1 rename to %2").arg(kSucess, old))
        && createTable(kSucess, kSucessColumns)
        && run(copy)
        && run(QStringLiteral("drop table %1").arg(old));
    if (moved && db().commit())
        return true;
    qDebug() << "tbSucess migration failed, old table kept";
    failed(db().databaseName(), db().lastError().text());
    db().rollback();
    return false;
}

// One row per item and account, whichever program writes it: rows the window and the
// headless program wrote twice before the key existed go (the oldest stays), then the key.
bool uniqueHistory()
{
    QSqlQuery index(db());
    if (!run(index, QStringLiteral("select 1 from sqlite_master where type='index' and name='tbSucess_user_item'")))
        return false;
    if (index.next())
        return true;
    index.finish();
    if (!db().transaction()) {
        failed(db().databaseName(), db().lastError().text());
        return false;
    }
    const bool made = run(QStringLiteral("delete from %1 where mid not in (select min(mid) from %1 group by muser,msucess)").arg(kSucess))
        && run(QStringLiteral("create unique index if not exists tbSucess_user_item on %1(muser,msucess)").arg(kSucess));
    if (made && db().commit())
        return true;
    failed(db().databaseName(), db().lastError().text());
    db().rollback();
    return false;
}

QString baseFolder()
{
    const QString appData = qEnvironmentVariable("APPDATA");
    if (!appData.isEmpty())
        return appData;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

void releaseConnection()
{
    // The driver lives in a plugin; let go of it while the application still exists.
    if (QSqlDatabase::contains(QLatin1String(kRunConnection))) {
        QSqlDatabase::database(QLatin1String(kRunConnection), false).close();
        QSqlDatabase::removeDatabase(QLatin1String(kRunConnection));
    }
    db().close();
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}
}

bool Database::open(int lockWaitMs)
{
    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        releaseConnection();
    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        qAddPostRoutine(releaseConnection);
        cleanupRegistered = true;
    }
    // The user's history lives in one file: once it exists, a locked, full or damaged file
    // stops the start with its reason instead of a second database beside the program.
    const QString home = baseFolder();
    const QString real = home + QStringLiteral("/Miaolul/") + QLatin1String(kFileName);
    if (!openIn(home, lockWaitMs)) {
        if (QFileInfo::exists(real) || !openAt(AppPaths::appFolder(), lockWaitMs)) {
            if (QFileInfo::exists(real))
                lastFailure().file = real;
            return false;
        }
    }

    if (!createTable(kResult, "(mid integer primary key autoincrement,mdate date,mscu integer,merr integer,mscu_sk interger)"))
        return false;

    bool haveToday = false;
    {
        QSqlQuery today(db());
        today.prepare(QStringLiteral("select mdate,mscu,mscu_sk from %1 where mdate=?").arg(kResult));
        today.addBindValue(todayText());
        if (!today.exec()) {
            failed(db().databaseName(), today.lastError().text());
            return false;
        }
        haveToday = today.next();
        // An open statement keeps its table locked against the changes below.
        today.finish();
    }
    if (haveToday) {
        if (!run(QStringLiteral("update %1 set merr=0").arg(kResult)))
            return false;
    } else {
        QSqlQuery insert(db());
        insert.prepare(QStringLiteral("insert into %1(mdate,mscu,merr,mscu_sk) values(?,0,0,0)").arg(kResult));
        insert.addBindValue(todayText());
        if (!insert.exec()) {
            failed(db().databaseName(), insert.lastError().text());
            return false;
        }
    }

    return migrateSucess() && createTable(kSucess, kSucessColumns) && uniqueHistory()
        && createTable(kQuota, kQuotaColumns)
        && createTable(kUsers, "(mid integer primary key autoincrement,muser vchar,mpasswd vchar)");
}

bool Database::openIn(const QString& base, int lockWaitMs)
{
    const QString folder = base + QStringLiteral("/Miaolul");
    if (!QDir(folder).exists()) {
        if (PrivateFiles::makeFolder(folder))
            qDebug() << QStringLiteral("%1文件夹创建成功").arg(folder);
        else
            qDebug() << QStringLiteral("%1文件夹创建失败").arg(folder);
    }
    return openUsable(folder + QLatin1Char('/') + QLatin1String(kFileName), lockWaitMs);
}

bool Database::openAt(const QString& folder, int lockWaitMs)
{
    return openUsable(folder + QLatin1Char('/') + QLatin1String(kFileName), lockWaitMs);
}

bool Database::purgeResults()
{
    for (const QString& table : {kResult, kQuota}) {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("delete from %1 where mdate<?").arg(table));
        query.addBindValue(todayText());
        if (!query.exec()) {
            failed(db().databaseName(), query.lastError().text());
            return false;
        }
    }
    return true;
}

bool Database::clearTable(const QString& table)
{
    // Table names come from the program; anything else is refused.
    if (table != kSucess && table != kUsers && table != kResult) {
        qDebug() << "clearTable refused" << table;
        failed(db().databaseName(), QStringLiteral("no table of the program: %1").arg(table));
        return false;
    }
    return run(QStringLiteral("delete from %1").arg(table));
}

QSqlDatabase Database::handle()
{
    return db();
}

QSqlDatabase Database::forRun()
{
    const QSqlDatabase main = db();
    if (!main.isOpen())
        return QSqlDatabase();
    if (QSqlDatabase::contains(QLatin1String(kRunConnection))) {
        QSqlDatabase run = QSqlDatabase::database(QLatin1String(kRunConnection), false);
        if (run.isOpen() && run.databaseName() == main.databaseName())
            return run;
        run.close();
        run = QSqlDatabase();
        QSqlDatabase::removeDatabase(QLatin1String(kRunConnection));
    }
    QSqlDatabase run = QSqlDatabase::cloneDatabase(main, QLatin1String(kRunConnection));
    // The run never blocks on another process's lock: it sees "busy" at once and waits in
    // its own state, so the window stays live meanwhile.
    run.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
    if (!run.open())
        failed(main.databaseName(), run.lastError().text());
    return run;
}

int Database::lockWaitMs()
{
    // What the connection was opened with.
    const QString options = db().connectOptions();
    const qsizetype at = options.indexOf(kBusyTimeout);
    if (at < 0)
        return kLockWaitMs;
    bool ok = false;
    const int ms = options.mid(at + kBusyTimeout.size()).section(QLatin1Char(';'), 0, 0).toInt(&ok);
    return ok ? ms : kLockWaitMs;
}

QString Database::lastFile()
{
    return lastFailure().file;
}

QString Database::lastError()
{
    return lastFailure().reason;
}

