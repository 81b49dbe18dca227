#include "core/base/clock.h"
#include "core/store/database.h"
#include "tests/support/dblocker.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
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

    QString dbFile() const { return env->dataFolder() + QStringLiteral("/Miaolul/mlaumiaolu.dll"); }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        setToday(QDate(2026, 12, 16));
    }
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

    void secondStartSameDayResetsErrors()
    {
        QVERIFY(Database::open());
        rows(QStringLiteral("update tbResult set merr=5, mscu=3"));
        restart();
        QVERIFY(Database::open());
        Database::purgeResults();
        QCOMPARE(rows(QStringLiteral("select mdate,mscu,merr from tbResult")), QStringList{QStringLiteral("2026-12-16|3|0")});
    }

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
        QRandomGenerator gen(11);
        for (char& c : random)
            c = char(gen.bounded(256));
        QByteArray headerThenGarbage = QByteArray("SQLite format 3", 16) + random;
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
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QVERIFY(!Database::open());
        QCOMPARE(QDir::cleanPath(Database::lastFile()), QDir::cleanPath(dbFile()));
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

    void fallsBackToApplicationFolder()
    {
        // A data folder that cannot exist: its parent is a file (root may write anywhere else).
        QFile blocker(env->dataFolder() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        qputenv("APPDATA", blocker.fileName().toUtf8());
        QVERIFY(Database::open());
        QCOMPARE(Database::handle().databaseName(), env->appFolder() + QStringLiteral("/mlaumiaolu.dll"));
        QVERIFY(QFile::exists(env->appFolder() + QStringLiteral("/mlaumiaolu.dll")));
    }

    void failsWhenNoPlaceHoldsTheFile()
    {
        QFile blocker(env->dataFolder() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        qputenv("APPDATA", blocker.fileName().toUtf8());
        QVERIFY(QDir(env->appFolder()).mkdir(QStringLiteral("mlaumiaolu.dll")));
        QVERIFY(!Database::open());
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

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
