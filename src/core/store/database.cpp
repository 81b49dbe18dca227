#include "core/store/database.h"
#include "core/base/clock.h"
#include "core/platform/privatefiles.h"
#include "core/store/history.h"

#include <QCoreApplication>
#include <QDate>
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
    QString reason;   // English, the driver's words
    QString words;    // the user's words
};

Failure& lastFailure()
{
    static Failure f;
    return f;
}

QList<History::LeftPlace>& settledAtOpen()
{
    static QList<History::LeftPlace> left;
    return left;
}

using Refusal = PrivateFiles::Refusal;

// What refused, in English for the log and the CLI or in the user's words for the window.
QString wordsOf(const Refusal& r, bool chinese)
{
    const auto say = [chinese](const char* en, const char* zh) { return chinese ? QString::fromUtf8(zh) : QString::fromUtf8(en); };
    switch (r.kind) {
    case Refusal::Kind::None:
        break;
    case Refusal::Kind::NotAFolder:
        return say("%1 is a file, not a folder", "%1 是一个文件，不是文件夹").arg(r.path);
    case Refusal::Kind::NotAFile:
        return say("%1 is a folder, not a file", "%1 是一个文件夹，不是文件").arg(r.path);
    case Refusal::Kind::NoPermission:
        return say("%1 may not be written by this user", "本用户没有写入 %1 的权限").arg(r.path);
    case Refusal::Kind::OtherOwner:
        return say("%1 belongs to another user (%2)", "%1 属于另一个用户（%2），本用户不能写入").arg(r.path, r.owner);
    case Refusal::Kind::ReadOnlyDisk:
        return say("%1 is on a read-only file system", "%1 所在的磁盘只能读取，不能写入").arg(r.path);
    case Refusal::Kind::DiskFull:
        return say("the disk of %1 is full", "%1 所在的磁盘已满").arg(r.path);
    case Refusal::Kind::NoInodes:
        return say("the file system of %1 has no free inodes", "%1 所在的磁盘没有可用的文件节点（inode）了").arg(r.path);
    case Refusal::Kind::Other:
        return say("%1: %2", "%1：%2").arg(r.path, r.system);
    }
    return QString();
}

QString english(const Refusal& r)
{
    return wordsOf(r, false);
}

QString chinese(const Refusal& r)
{
    return wordsOf(r, true);
}

// What stands in the way of writing the file or making one in its folder, if anything.
Refusal writeRefusalOf(const QString& file)
{
    if (QFileInfo::exists(file)) {
        const Refusal r = PrivateFiles::writeRefusal(file);
        if (r.refused())
            return r;
    }
    return PrivateFiles::writeRefusal(QFileInfo(file).absolutePath());
}

// The driver's words said for a person: what they mean, then the words themselves; and in
// English, the words with what stands in the way when something does.
struct Said
{
    QString english;
    QString words;
};

Said explained(const QString& file, const QString& driver)
{
    const QString said = driver.toLower();
    QString meaning;
    QString inEnglish = driver;
    if (said.contains(QLatin1String("locked")) || said.contains(QLatin1String("busy"))) {
        meaning = QStringLiteral("数据库文件正被另一个程序使用，等待之后仍然锁定");
    } else if (said.contains(QLatin1String("not a database")) || said.contains(QLatin1String("malformed"))
               || said.contains(QLatin1String("corrupt"))) {
        meaning = QStringLiteral("文件已损坏，或者不是本程序的数据库文件");
    } else if (said.contains(QLatin1String("full"))) {
        meaning = QStringLiteral("%1 所在的磁盘已满").arg(QFileInfo(file).absolutePath());
    } else if (const Refusal r = writeRefusalOf(file); r.refused()) {
        meaning = chinese(r);
        inEnglish = driver.isEmpty() ? english(r) : QStringLiteral("%1; %2").arg(driver, english(r));
    } else if (said.contains(QLatin1String("readonly")) || said.contains(QLatin1String("read-only"))) {
        meaning = QStringLiteral("数据库文件只能读取，不能写入");
    } else {
        meaning = QStringLiteral("数据库文件无法打开或写入");
    }
    return {inEnglish, driver.isEmpty() ? meaning : QStringLiteral("%1（SQLite：%2）").arg(meaning, driver)};
}

void failed(const QString& file, const QString& reason, const QString& words = QString())
{
    if (words.isEmpty()) {
        const Said said = explained(file, reason);
        lastFailure() = {file, said.english, said.words};
    } else {
        lastFailure() = {file, reason, words};
    }
    qWarning() << "database failed:" << file << lastFailure().reason;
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
// Each day's applications per account: a place taken before each application ("slot", which
// also reserves the item; mowner names the process that took it), kept as "申请成功" when the
// site accepted it and as "lost" when no answer came. Every run and process counts the same rows.
const char kQuotaColumns[] = "(mid integer primary key autoincrement,muser vchar,msucess vchar,mdate date,mstate vchar,mowner vchar)";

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
Refusal keepPrivate(const QString& file)
{
    Refusal why;
    if (!PrivateFiles::createFile(file, &why))
        return why;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (QFileInfo(file + QLatin1String(suffix)).isFile())
            PrivateFiles::restrict(file + QLatin1String(suffix));
    }
    return Refusal();
}

const QString kBusyTimeout = QStringLiteral("QSQLITE_BUSY_TIMEOUT=");

bool openUsable(const QString& file, int lockWaitMs)
{
    if (const Refusal why = keepPrivate(file); why.refused()) {
        qDebug() << QStringLiteral("%1数据库文件建立失败").arg(file);
        failed(file, QStringLiteral("the file can't be made: ") + english(why),
               QStringLiteral("无法建立数据库文件：") + chinese(why));
        return false;
    }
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
    bool hasUser = false;
    for (const QString& name : columns) {
        qDebug() << "field" << name;
        if (name == QLatin1String("muser")) {
            hasUser = true;
            break;
        }
    }
    qDebug() << "isFindUser" << hasUser;
    if (columns.isEmpty() || hasUser)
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

// Makes the unique index `name` unless the file has it: `clean` first takes away what the
// index would refuse, then `create`; one transaction, so an older program's file is either
// as it was or upgraded whole.
bool uniqueIndexOnce(const char* name, const QString& clean, const QString& create)
{
    QSqlQuery index(db());
    if (!run(index, QStringLiteral("select 1 from sqlite_master where type='index' and name='%1'").arg(QLatin1String(name))))
        return false;
    if (index.next())
        return true;
    index.finish();
    if (!db().transaction()) {
        failed(db().databaseName(), db().lastError().text());
        return false;
    }
    if (run(clean) && run(create) && db().commit())
        return true;
    failed(db().databaseName(), db().lastError().text());
    db().rollback();
    return false;
}

// One row per item and account, whichever program writes it: rows the window and the
// headless program wrote twice before the key existed go (the oldest stays), then the key.
bool uniqueHistory()
{
    return uniqueIndexOnce("tbSucess_user_item",
                           QStringLiteral("delete from %1 where mid not in (select min(mid) from %1 group by muser,msucess)").arg(kSucess),
                           QStringLiteral("create unique index if not exists tbSucess_user_item on %1(muser,msucess)").arg(kSucess));
}

// Files of older versions lack the owner of a place: the column is added (their places are
// then of no process that runs), and one item is reserved at most once per account. Items
// two processes reserved at once before the key existed: the newest place reserves.
bool upgradeQuota()
{
    if (!columnsOf(kQuota).contains(QStringLiteral("mowner")) && !run(QStringLiteral("alter table %1 add column mowner vchar").arg(kQuota)))
        return false;
    return uniqueIndexOnce("tbQuota_reserved",
                           QStringLiteral("update %1 set mstate='lost' where mstate='slot' and mid not in "
                                          "(select max(mid) from %1 where mstate='slot' group by muser,msucess)").arg(kQuota),
                           QStringLiteral("create unique index if not exists tbQuota_reserved on %1(muser,msucess) where mstate='slot'").arg(kQuota));
}

// A run killed mid-application (SIGKILL, the power gone) left its place: it counts for its
// day (the application may have reached the site), and its item is free for the next run,
// whose answer from the site ("已申请" when the lost one reached it) settles it.
bool settleLeftPlaces()
{
    QList<History::LeftPlace> left;
    const History::Result r = History::settleLeftPlaces(db(), &left);
    if (!r.done()) {
        failed(db().databaseName(), r.error);
        return false;
    }
    for (const History::LeftPlace& place : std::as_const(left))
        qWarning() << "a run ended without the answer to item" << place.itemId << "of" << place.account << "on"
                   << place.day.toString(QStringLiteral("yyyy-MM-dd")) << "(process" << place.owner
                   << "is gone): counted for that day, not in the history, so the next run sends it again";
    settledAtOpen() = left;
    return true;
}

bool openIn(const QString& base, int lockWaitMs)
{
    const QString folder = base + QStringLiteral("/Miaolul");
    const QString file = folder + QLatin1Char('/') + QLatin1String(kFileName);
    if (!QFileInfo(folder).isDir()) {
        Refusal why;
        if (!PrivateFiles::makeFolder(folder, &why)) {
            qDebug() << QStringLiteral("%1文件夹创建失败").arg(folder);
            failed(file, QStringLiteral("the data folder %1 can't be made: %2").arg(folder, english(why)),
                   QStringLiteral("无法建立数据文件夹 %1：%2").arg(folder, chinese(why)));
            return false;
        }
        qDebug() << QStringLiteral("%1文件夹创建成功").arg(folder);
    }
    return openUsable(file, lockWaitMs);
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
    settledAtOpen().clear();
    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        qAddPostRoutine(releaseConnection);
        cleanupRegistered = true;
    }
    // The user's history and day's count live in this one file: a second one elsewhere would
    // split them, and what one holds would be applied for again.
    if (!openIn(baseFolder(), lockWaitMs))
        return false;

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
        && createTable(kQuota, kQuotaColumns) && upgradeQuota() && settleLeftPlaces()
        && createTable(kUsers, "(mid integer primary key autoincrement,muser vchar,mpasswd vchar)");
}

bool Database::purgeResults()
{
    // A day's count is read by its date: the days before today stay a while, so a start with
    // the clock ahead takes nothing from the real day.
    const QString keptFrom = AppClock::today().addDays(-kKeptDays).toString(QStringLiteral("yyyy-MM-dd"));
    for (const QString& table : {kResult, kQuota}) {
        QSqlQuery query(db());
        query.prepare(QStringLiteral("delete from %1 where mdate<?").arg(table));
        query.addBindValue(table == kQuota ? keptFrom : todayText());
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
    if (!run.open()) {
        failed(main.databaseName(), run.lastError().text());
        return run;
    }
    // The journal mode is the file's, the sync level each connection's own: without this the
    // run's two commits per item each waited for the disk, as the main connection never does.
    QSqlQuery pragma(run);
    if (!pragma.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
        qDebug() << "run connection's sync level left as it was:" << pragma.lastError().text();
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

QString Database::lastReason()
{
    return lastFailure().words;
}

QList<History::LeftPlace> Database::leftPlaces()
{
    return settledAtOpen();
}

