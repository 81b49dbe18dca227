#include "app/clock.h"
#include "app/commonmiaolu.h"
#include "app/globals.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {
QStringList rows(const QString& sql)
{
    QStringList out;
    QSqlQuery q(ms_db);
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
    ms_db.close();
}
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
        QVERIFY(CommonMiaolu::initDatabase());
        CommonMiaolu::purgeResults();
        QVERIFY(QFile::exists(dbFile()));
        QCOMPARE(QDir::cleanPath(ms_db.databaseName()), QDir::cleanPath(dbFile()));
        QCOMPARE(rows(QStringLiteral("select name from sqlite_master where type='table' and name like 'tb%' order by name")),
                 (QStringList{QStringLiteral("tbResult"), QStringLiteral("tbSucess"), QStringLiteral("tbUsers")}));
        QCOMPARE(rows(QStringLiteral("select mdate,mscu,merr,mscu_sk from tbResult")), QStringList{QStringLiteral("2026-12-16|0|0|0")});
        QCOMPARE(rows(QStringLiteral("select sql from sqlite_master where name='tbResult'")),
                 QStringList{QStringLiteral("CREATE TABLE tbResult(mid integer primary key autoincrement,mdate date,mscu integer,merr integer,mscu_sk interger)")});
    }

    void secondStartSameDayResetsErrors()
    {
        QVERIFY(CommonMiaolu::initDatabase());
        rows(QStringLiteral("update tbResult set merr=5, mscu=3"));
        restart();
        QVERIFY(CommonMiaolu::initDatabase());
        CommonMiaolu::purgeResults();
        QCOMPARE(rows(QStringLiteral("select mdate,mscu,merr from tbResult")), QStringList{QStringLiteral("2026-12-16|3|0")});
    }

    void laterDayPurgesEarlierRows()
    {
        QVERIFY(CommonMiaolu::initDatabase());
        restart();
        setToday(QDate(2026, 12, 17));
        QVERIFY(CommonMiaolu::initDatabase());
        CommonMiaolu::purgeResults();
        QCOMPARE(rows(QStringLiteral("select mdate from tbResult")), QStringList{QStringLiteral("2026-12-17")});
    }

    void sucessMigration_data()
    {
        QTest::addColumn<QString>("oldSchema");
        QTest::addColumn<QStringList>("rowsAfter");
        QTest::newRow("without muser: dropped")
            << "create table tbSucess(mid integer primary key autoincrement,msucess vchar,mdate date)" << QStringList();
        QTest::newRow("with muser: kept")
            << "create table tbSucess(mid integer primary key autoincrement,msucess vchar,muser vchar,mdate date)"
            << QStringList{QStringLiteral("ok")};
    }
    void sucessMigration()
    {
        QFETCH(QString, oldSchema);
        QFETCH(QStringList, rowsAfter);
        QDir().mkpath(env->dataFolder() + QStringLiteral("/Miaolul"));
        {
            auto db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
            db.setDatabaseName(dbFile());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(oldSchema));
            QVERIFY(q.exec(QStringLiteral("insert into tbSucess(msucess,mdate) values('ok','2026-01-01')")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("old"));
        QVERIFY(CommonMiaolu::initDatabase());
        QCOMPARE(rows(QStringLiteral("select msucess from tbSucess")), rowsAfter);
        QSqlQuery info(ms_db);
        QVERIFY(info.exec(QStringLiteral("PRAGMA table_info(tbSucess)")));
        int columns = 0;
        while (info.next())
            ++columns;
        QCOMPARE(columns, 4);
    }

    void fallsBackToApplicationFolder()
    {
        // A data folder that cannot exist: its parent is a file (root may write anywhere else).
        QFile blocker(env->dataFolder() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        qputenv("APPDATA", blocker.fileName().toUtf8());
        QVERIFY(CommonMiaolu::initDatabase());
        QCOMPARE(ms_db.databaseName(), env->appFolder() + QStringLiteral("/mlaumiaolu.dll"));
        QVERIFY(QFile::exists(env->appFolder() + QStringLiteral("/mlaumiaolu.dll")));
    }

    void failsWhenNoPlaceHoldsTheFile()
    {
        QFile blocker(env->dataFolder() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        qputenv("APPDATA", blocker.fileName().toUtf8());
        QVERIFY(QDir(env->appFolder()).mkdir(QStringLiteral("mlaumiaolu.dll")));
        QVERIFY(!CommonMiaolu::initDatabase());
    }

    void clearTable()
    {
        QVERIFY(CommonMiaolu::initDatabase());
        rows(QStringLiteral("insert into tbSucess(msucess,muser,mdate) values('a','u','2026-12-16')"));
        CommonMiaolu::clearTable(QStringLiteral("tbSucess"));
        QCOMPARE(rows(QStringLiteral("select count(*) from tbSucess")), QStringList{QStringLiteral("0")});
        // Anything but the program's own table names is refused, not run.
        CommonMiaolu::clearTable(QStringLiteral("tbResult; drop table tbUsers"));
        QCOMPARE(rows(QStringLiteral("select count(*) from sqlite_master where name='tbUsers'")), QStringList{QStringLiteral("1")});
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
