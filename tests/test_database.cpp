#include "core/base/clock.h"
#include "core/store/database.h"
#include "core/platform/processidentity.h"
#include "core/store/history.h"
#include "tests/support/dblocker.h"
#include "tests/support/refusedplaces.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {
QStringList rows(const QString& sql)
{
    QStringList out;
    QSqlQuery q(Database::handle());
    q.exec(sql);
    while (q.next()) {
        QStringList cols;
        for (int i = 0; i < q.record().count(); ++i)
            cols << q.value(i).toString();
        out << cols.join(QLatin1Char('|'));
    }
    return out;
}

void setToday(const QDate& day)
{
    // The lambda copies day because the clock calls it long after setToday has returned.
    AppClock::setNowForTesting([day] { return QDateTime(day, QTime(12, 0)); });
}

// Closes the connection so the next start sees the file as a new process would.
void restart()
{
    Database::handle().close();
}

using Locker = DatabaseLocker;
}

class TestDatabase : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    // An SQLite file despite its ending. The path comes from env, so it can be asked for only
    // between init() and cleanup().
    QString dbFile() const { return env->dataFolder() + QStringLiteral("/Miaolul/mlaumiaolu.dll"); }

private Q_SLOTS:
    // Qt Test calls this before each test and each data row, so no row sees the files of the one
    // before.
    void init()
    {
        env = std::make_unique<TestEnv>();
        setToday(QDate(2026, 12, 16));
    }
    // Runs after a failed test too. The connection is closed before env goes, since its file lies
    // in the folders env provides.
    void cleanup()
    {
        restart();
        AppClock::setNowForTesting({});
        env.reset();
    }

    void firstStart()
    {
        QVERIFY(Database::open());
        Database::purgeResults();
        QVERIFY(QFile::exists(dbFile()));
        QCOMPARE(QDir::cleanPath(Database::handle().databaseName()), QDir::cleanPath(dbFile()));
        QCOMPARE(rows(QStringLiteral("select name from sqlite_master where type='table' and name like 'tb%' order by name")),
                 (QStringList{QStringLiteral("tbQuota"), QStringLiteral("tbResult"), QStringLiteral("tbSucess"),
                              QStringLiteral("tbUsers")}));
        QCOMPARE(rows(QStringLiteral("select mdate,mscu,merr,mscu_sk from tbResult")), QStringList{QStringLiteral("2026-12-16|0|0|0")});
        QCOMPARE(rows(QStringLiteral("select sql from sqlite_master where name='tbResult'")),
                 QStringList{QStringLiteral("CREATE TABLE tbResult(mid integer primary key autoincrement,mdate date,mscu integer,merr integer,mscu_sk interger)")});
    }

    // The day's success count must survive a second start while the error count begins again: 3
    // and 5 become 3 and 0.
    void secondStartSameDayResetsErrors()
    {
        QVERIFY(Database::open());
        rows(QStringLiteral("update tbResult set merr=5, mscu=3"));
        restart();
        QVERIFY(Database::open());
        Database::purgeResults();
        QCOMPARE(rows(QStringLiteral("select mdate,mscu,merr from tbResult")), QStringList{QStringLiteral("2026-12-16|3|0")});
    }

    // The first open() leaves a row for the 16th, the second adds one for the 17th, and after the
    // purge only the current day's row remains.
    void laterDayPurgesEarlierRows()
    {
        QVERIFY(Database::open());
        restart();
        setToday(QDate(2026, 12, 17));
        QVERIFY(Database::open());
        Database::purgeResults();
        QCOMPARE(rows(QStringLiteral("select mdate from tbResult")), QStringList{QStringLiteral("2026-12-17")});
    }

    void sucessMigration_data()
    {
        QTest::addColumn<QString>("oldSchema");
        QTest::addColumn<bool>("todayRow");
        QTest::addColumn<QStringList>("rowsAfter");
        const QString withoutUser = QStringLiteral("create table tbSucess(mid integer primary key autoincrement,msucess vchar,mdate date)");
        QTest::newRow("without muser: rows copied, user empty") << withoutUser << false << QStringList{QStringLiteral("1|ok||2026-01-01")};
        // Today's result row is read before the migration; its statement must not hold the table.
        QTest::newRow("without muser, second start of the day") << withoutUser << true
                                                                 << QStringList{QStringLiteral("1|ok||2026-01-01")};
        QTest::newRow("only the text column") << QStringLiteral("create table tbSucess(msucess vchar)") << true
                                              << QStringList{QStringLiteral("1|ok||")};
        QTest::newRow("with muser: kept")
            << "create table tbSucess(mid integer primary key autoincrement,msucess vchar,muser vchar,mdate date)" << true
            << QStringList{QStringLiteral("1|ok||2026-01-01")};
    }
    void sucessMigration()
    {
        QFETCH(QString, oldSchema);
        QFETCH(bool, todayRow);
        QFETCH(QStringList, rowsAfter);
        QDir().mkpath(env->dataFolder() + QStringLiteral("/Miaolul"));
        {
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(dbFile());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(oldSchema));
            const bool hasDate = oldSchema.contains(QStringLiteral("mdate"));
            QVERIFY(q.exec(hasDate ? QStringLiteral("insert into tbSucess(msucess,mdate) values('ok','2026-01-01')")
                                   : QStringLiteral("insert into tbSucess(msucess) values('ok')")));
            if (todayRow) {
                QVERIFY(q.exec(QStringLiteral("create table tbResult(mid integer primary key autoincrement,mdate date,mscu integer,merr integer,mscu_sk interger)")));
                QVERIFY(q.exec(QStringLiteral("insert into tbResult(mdate,mscu,merr,mscu_sk) values('2026-12-16',2,4,0)")));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
        QVERIFY(Database::open());
        QCOMPARE(rows(QStringLiteral("select mid,msucess,muser,mdate from tbSucess")), rowsAfter);
        QCOMPARE(rows(QStringLiteral("select sql from sqlite_master where name='tbSucess'")),
                 QStringList{QStringLiteral("CREATE TABLE tbSucess(mid integer primary key autoincrement,msucess vchar,muser vchar,mdate date)")});
        QCOMPARE(rows(QStringLiteral("select count(*) from sqlite_master where name like '%old%' or name like '%probe%'")),
                 QStringList{QStringLiteral("0")});
        if (todayRow)
            QCOMPARE(rows(QStringLiteral("select mdate,mscu,merr from tbResult")), QStringList{QStringLiteral("2026-12-16|2|0")});
        // New rows get the next id.
        QVERIFY(QSqlQuery(Database::handle()).exec(QStringLiteral("insert into tbSucess(msucess,muser,mdate) values('n','u','2026-12-16')")));
        QCOMPARE(rows(QStringLiteral("select max(mid) from tbSucess")), QStringList{QStringLiteral("2")});
    }

    // A file that opens but is no database we can write: the start fails with the file and
    // the reason, and never opens a second database beside the program (the history would
    // split across two files, and what one holds would be applied for again).
    void unusableFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("appFolderToo");
        QByteArray random(8192, Qt::Uninitialized);
        // A fixed seed gives the same bytes on every run, so a failure can be repeated.
        QRandomGenerator gen(11);
        for (char& c : random)
            c = char(gen.bounded(256));
        // Length 16 takes in the string's closing zero byte, which belongs to SQLite's file
        // signature. The two assignments below then overwrite the first two random bytes.
        QByteArray headerThenGarbage = QByteArray("SQLite format 3", 16) + random;
        // The size is stored high byte first: 0x10 * 256 + 0x00 = 4096.
        headerThenGarbage[16] = 0x10;   // a page size of 4096
        headerThenGarbage[17] = 0x00;
        QTest::newRow("random bytes") << random << false;
        QTest::newRow("zero-filled") << QByteArray(8192, '\0') << false;
        QTest::newRow("SQLite header, then garbage") << headerThenGarbage << false;
        QTest::newRow("random bytes in both folders") << random << true;
        QTest::newRow("zero-filled in both folders") << QByteArray(8192, '\0') << true;
    }
    void unusableFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, appFolderToo);
        QDir().mkpath(env->dataFolder() + QStringLiteral("/Miaolul"));
        QStringList files{dbFile()};
        if (appFolderToo)
            files << env->appFolder() + QStringLiteral("/mlaumiaolu.dll");
        for (const QString& name : files) {
            // f is closed at the end of each pass, so the bytes are on disk before open() reads
            // them.
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QVERIFY(!Database::open());
        // Even when the copy beside the program is bad as well, the file reported is the one in
        // the data folder.
        QCOMPARE(QDir::cleanPath(Database::lastFile()), QDir::cleanPath(dbFile()));
        // This is SQLite's own wording, raised when the file's content is first read and not when
        // the file is opened.
        QVERIFY2(Database::lastError().contains(QStringLiteral("not a database")), qPrintable(Database::lastError()));
        if (!appFolderToo)
            QVERIFY(!QFile::exists(env->appFolder() + QStringLiteral("/mlaumiaolu.dll")));
        // The unusable file is left as it was.
        QFile f(dbFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
    }

    void emptyFileIsANewDatabase()
    {
        QDir().mkpath(env->dataFolder() + QStringLiteral("/Miaolul"));
        QFile f(dbFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QVERIFY(Database::open());
        QCOMPARE(QDir::cleanPath(Database::handle().databaseName()), QDir::cleanPath(dbFile()));
    }

    // The database lives in one place: when it can't be made or opened there, the start
    // fails with the file and why, in English and in the user's words, and no other file is
    // made anywhere (the history would split across two files, and what one holds would be
    // applied for again).
    void refusedWhereItLives_data()
    {
        RefusedPlaces::addRows(false);
    }
    void refusedWhereItLives()
    {
        QFETCH(int, kind);
        const QString tree = QFileInfo(env->dataFolder()).absolutePath();
        if (RefusedPlaces::Kind(kind) == RefusedPlaces::Kind::ReadOnlyDatabase) {
            QVERIFY(Database::open());
            restart();
        }
        const RefusedPlaces::Place place = RefusedPlaces::prepare(RefusedPlaces::Kind(kind), env->dataFolder(), tree, false);
        auto back = qScopeGuard([&tree] { RefusedPlaces::restore(tree); });
        qputenv("APPDATA", place.appData.toUtf8());
        const QStringList before = RefusedPlaces::databaseFiles({tree});
        QVERIFY(!Database::open());
        QCOMPARE(Database::lastFile(), place.databaseFile);
        QVERIFY2(Database::lastError().contains(place.english), qPrintable(Database::lastError()));
        QVERIFY2(Database::lastReason().contains(place.words), qPrintable(Database::lastReason()));
        QCOMPARE(RefusedPlaces::databaseFiles({tree}), before);
    }

    // A lock of another program is waited for; past the wait the start fails with the file
    // and the reason, and never turns to a second database beside the program.
    void lockedFile_data()
    {
        QTest::addColumn<int>("heldMs");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("opens");
        QTest::newRow("held a moment") << 300 << 5000 << true;
        QTest::newRow("held past the wait") << 1200 << 200 << false;
    }
    void lockedFile()
    {
        QFETCH(int, heldMs);
        QFETCH(int, waitMs);
        QFETCH(bool, opens);
        QVERIFY(Database::open());
        QVERIFY(QSqlQuery(Database::handle()).exec(QStringLiteral("insert into tbSucess(msucess,muser,mdate) values('kept','u','2026-12-16')")));
        restart();
        Locker locker(dbFile(), heldMs);
        locker.start();
        locker.locked.acquire();
        const bool opened = Database::open(waitMs);
        locker.wait();
        QCOMPARE(opened, opens);
        QVERIFY(!QFile::exists(env->appFolder() + QStringLiteral("/mlaumiaolu.dll")));
        if (opens) {
            QCOMPARE(QDir::cleanPath(Database::handle().databaseName()), QDir::cleanPath(dbFile()));
            QCOMPARE(rows(QStringLiteral("select msucess from tbSucess")), QStringList{QStringLiteral("kept")});
        } else {
            QCOMPARE(QDir::cleanPath(Database::lastFile()), QDir::cleanPath(dbFile()));
            QVERIFY2(Database::lastError().contains(QStringLiteral("locked")), qPrintable(Database::lastError()));
        }
    }

    // One row per item and account, whichever program writes it: rows written twice before
    // the key existed go at the next start (the first stays), and the key holds from then on.
    void oneRowPerItemAndAccount()
    {
        QVERIFY(Database::open());
        QSqlQuery q(Database::handle());
        QVERIFY(q.exec(QStringLiteral("drop index tbSucess_user_item")));
        for (const char* row : {"('1','ann','2026-12-01')", "('1','ann','2026-12-02')", "('1','bob','2026-12-02')",
                                "('2','ann','2026-12-03')", "('1','ann','2026-12-04')"})
            QVERIFY(q.exec(QStringLiteral("insert into tbSucess(msucess,muser,mdate) values") + QLatin1String(row)));
        restart();
        QVERIFY(Database::open());
        QCOMPARE(rows(QStringLiteral("select msucess,muser,mdate from tbSucess order by mid")),
                 (QStringList{QStringLiteral("1|ann|2026-12-01"), QStringLiteral("1|bob|2026-12-02"),
                              QStringLiteral("2|ann|2026-12-03")}));
        // The window and the headless program, each on a connection of its own.
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(dbFile());
            QVERIFY(other.open());
            QVERIFY(!QSqlQuery(other).exec(QStringLiteral("insert into tbSucess(msucess,muser,mdate) values('2','ann','2026-12-16')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        QCOMPARE(rows(QStringLiteral("select count(*) from tbSucess where msucess='2' and muser='ann'")), QStringList{QStringLiteral("1")});
    }

    // A place of the day's count whose process is gone (killed, the power lost) is settled at
    // the next start: it counts for its day, and its item is free to be sent again. A place
    // of a run that may still be going stays as it is.
    void placesLeftAtOpen_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("settled");
        QTest::newRow("its process was killed") << "killed" << true;
        QTest::newRow("its process runs") << "running" << false;
        QTest::newRow("an older version's, without its process") << "" << true;
        QTest::newRow("a process of another machine") << "other machine" << false;
    }
    void placesLeftAtOpen()
    {
        QFETCH(QString, owner);
        QFETCH(bool, settled);
        QProcess child;
        child.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(child.waitForStarted());
        QString identity = owner;
        if (owner == QLatin1String("killed") || owner == QLatin1String("running"))
            identity = ProcessIdentity::of(child.processId());
        else if (owner == QLatin1String("other machine"))
            identity = QStringLiteral("another-machine 1 1 1");
        if (owner == QLatin1String("killed")) {
            child.kill();
            QVERIFY(child.waitForFinished());
        }
        QVERIFY(Database::open());
        QSqlQuery q(Database::handle());
        q.prepare(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate,mowner) values('ann','7','2026-12-15','slot',?)"));
        q.addBindValue(identity);
        QVERIFY(q.exec());
        restart();
        QVERIFY(Database::open());
        QCOMPARE(rows(QStringLiteral("select muser,msucess,mdate,mstate from tbQuota")),
                 QStringList{QStringLiteral("ann|7|2026-12-15|%1").arg(settled ? "lost" : "slot")});
        const QList<History::LeftPlace> left = Database::leftPlaces();
        QCOMPARE(left.size(), settled ? 1 : 0);
        if (settled) {
            QCOMPARE(left.first().account, QStringLiteral("ann"));
            QCOMPARE(left.first().itemId, QStringLiteral("7"));
            QCOMPARE(left.first().day, QDate(2026, 12, 15));
            QCOMPARE(left.first().owner, identity);
        }
        // Either way it counts for its day; settled, it no longer holds the item.
        int count = 0;
        QVERIFY(History::countOn(Database::handle(), QStringLiteral("ann"), QDate(2026, 12, 15), &count).done());
        QCOMPARE(count, 1);
        History::Slot slot;
        QVERIFY(History::takeSlot(Database::handle(), QStringLiteral("ann"), QStringLiteral("7"), 0, QDate(2026, 12, 16), &slot).done());
        QCOMPARE(slot.outcome, settled ? History::Slot::Taken : History::Slot::Reserved);
        child.kill();
        child.waitForFinished();
    }

    // A file of an older version: its places name no process, and two of them may hold one
    // item. They keep counting for their day and hold nothing after the start.
    void olderCountUpgraded()
    {
        QDir().mkpath(env->dataFolder() + QStringLiteral("/Miaolul"));
        {
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(dbFile());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("create table tbQuota(mid integer primary key autoincrement,muser vchar,msucess vchar,mdate date,mstate vchar)")));
            for (const char* row : {"('ann','1','2026-12-16','slot')", "('ann','1','2026-12-16','slot')",
                                    "('ann','2','2026-12-16','申请成功')", "('bob','1','2026-12-16','slot')"})
                QVERIFY(q.exec(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate) values") + QString::fromUtf8(row)));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
        QVERIFY(Database::open());
        QCOMPARE(rows(QStringLiteral("select muser,msucess,mstate from tbQuota order by mid")),
                 (QStringList{QStringLiteral("ann|1|lost"), QStringLiteral("ann|1|lost"), QStringLiteral("ann|2|申请成功"),
                              QStringLiteral("bob|1|lost")}));
        QCOMPARE(Database::leftPlaces().size(), 2);   // the doubled one was settled with the upgrade
        int count = 0;
        QVERIFY(History::countOn(Database::handle(), QStringLiteral("ann"), QDate(2026, 12, 16), &count).done());
        QCOMPARE(count, 3);
        // From now on one item is out at most once per account, whatever writes the row.
        QSqlQuery q(Database::handle());
        QVERIFY(q.exec(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate,mowner) values('ann','3','2026-12-16','slot','x')")));
        QVERIFY(!q.exec(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate,mowner) values('ann','3','2026-12-16','slot','y')")));
    }

    // The day's count keeps the rows of the last week and reads a day by its date: a start
    // with the clock ahead or behind takes nothing from the real day, which counts what it
    // had once the clock is right again. Only rows older than a week go.
    void countOfTheDayKept_data()
    {
        QTest::addColumn<int>("startedOff");   // days the clock was off at a start
        QTest::addColumn<bool>("setRight");    // then the clock went back to the real day
        QTest::addColumn<int>("countOfTheDay");
        QTest::newRow("a day ahead, then right") << 1 << true << 3;
        QTest::newRow("a week ahead, then right") << 7 << true << 3;
        QTest::newRow("a day behind, then right") << -1 << true << 3;
        QTest::newRow("a year behind, then right") << -365 << true << 3;
        QTest::newRow("a week later") << 7 << false << 3;
        QTest::newRow("eight days later") << 8 << false << 0;
    }
    void countOfTheDayKept()
    {
        QFETCH(int, startedOff);
        QFETCH(bool, setRight);
        QFETCH(int, countOfTheDay);
        const QDate day(2026, 12, 16);
        const QString ann = QStringLiteral("ann");
        const int limit = 3;
        QVERIFY(Database::open());
        QVERIFY(Database::purgeResults());
        for (const QString& id : {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}) {
            History::Slot slot;
            QVERIFY(History::takeSlot(Database::handle(), ann, id, limit, day, &slot).done());
            QCOMPARE(slot.outcome, History::Slot::Taken);
            QVERIFY(History::recordAccepted(Database::handle(), slot, ann, id, day).done());
        }
        restart();

        // A start (even a dry run's) on the wrong day: its run counts that day, from nothing.
        const QDate wrong = day.addDays(startedOff);
        setToday(wrong);
        QVERIFY(Database::open());
        QVERIFY(Database::purgeResults());
        History::Slot slot;
        QVERIFY(History::takeSlot(Database::handle(), ann, QStringLiteral("4"), limit, wrong, &slot).done());
        QCOMPARE(slot.outcome, History::Slot::Taken);
        QVERIFY(History::recordAccepted(Database::handle(), slot, ann, QStringLiteral("4"), wrong).done());
        restart();

        const QDate read = setRight ? day : wrong;
        setToday(read);
        QVERIFY(Database::open());
        QVERIFY(Database::purgeResults());
        int count = -1;
        QVERIFY(History::countOn(Database::handle(), ann, day, &count).done());
        QCOMPARE(count, countOfTheDay);
        if (setRight) {
            // The real day's limit holds as before the clock went wrong.
            QVERIFY(History::takeSlot(Database::handle(), ann, QStringLiteral("5"), limit, day, &slot).done());
            QCOMPARE(slot.outcome, History::Slot::LimitReached);
            // The wrong day's application counts for the date it was made on, while that is
            // within the week (a date ahead always is).
            QVERIFY(History::countOn(Database::handle(), ann, wrong, &count).done());
            QCOMPARE(count, wrong >= day.addDays(-Database::kKeptDays) ? 1 : 0);
        }
    }

    // The run's own connection writes as the main one does: each application is two commits,
    // and one that waits for the disk each time (a connection's default) slows every item.
    void connectionsWriteAlike_data()
    {
        QTest::addColumn<bool>("run");
        QTest::newRow("main") << false;
        QTest::newRow("run") << true;
    }
    void connectionsWriteAlike()
    {
        QFETCH(bool, run);
        QVERIFY(Database::open());
        QSqlDatabase db = run ? Database::forRun() : Database::handle();
        QVERIFY(db.isOpen());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        QVERIFY(q.exec(QStringLiteral("PRAGMA synchronous")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);   // NORMAL
    }

    void clearTable()
    {
        QVERIFY(Database::open());
        rows(QStringLiteral("insert into tbSucess(msucess,muser,mdate) values('a','u','2026-12-16')"));
        QVERIFY(Database::clearTable(QStringLiteral("tbSucess")));
        QCOMPARE(rows(QStringLiteral("select count(*) from tbSucess")), QStringList{QStringLiteral("0")});
        // Anything but the program's own table names is refused, not run.
        QVERIFY(!Database::clearTable(QStringLiteral("tbResult; drop table tbUsers")));
        QCOMPARE(rows(QStringLiteral("select count(*) from sqlite_master where name='tbUsers'")), QStringList{QStringLiteral("1")});
    }
};

// Needs no display: it creates a QCoreApplication, which Qt needs to load the QSQLITE driver
// plugin.
QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
