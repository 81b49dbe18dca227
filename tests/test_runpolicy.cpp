// The run's policies one by one: how an application answer reads, the back-off, the pause
// between applications, the counts line, the history in the database and the CSV rows.
#include "core/base/clock.h"
#include "core/base/globals.h"
#include "core/run/resultrows.h"
#include "core/run/runpolicy.h"
#include "core/store/database.h"
#include "core/store/history.h"
#include "tests/support/testenv.h"

#include <QSqlQuery>
#include <QtTest>

class TestRunPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void classify_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("kind");
        const int applied = int(AnswerKind::Applied);
        const int already = int(AnswerKind::Already);
        const int out = int(AnswerKind::NotLoggedIn);
        const int refused = int(AnswerKind::Refused);
        const int none = int(AnswerKind::NoAnswer);
        const QByteArray loginForm = "<html><body><form id=\"loginForm\" method=\"post\" action=\"/\">"
                                     "<input name=\"username\"></form></body></html>";
        QTest::newRow("applied") << QByteArray(R"({"Result":true,"Message":"申请成功"})") << 200 << "" << applied;
        QTest::newRow("already") << QByteArray(R"({"Result":false,"Message":"您已申请过该商品"})") << 200 << "" << already;
        QTest::newRow("please log in") << QByteArray(R"({"Result":false,"Message":"请先登录"})") << 200 << "" << out;
        QTest::newRow("login timed out, other words") << QByteArray(R"({"Message":"登录超时","Result":false})") << 200 << ""
                                                      << out;
        QTest::newRow("unknown item") << QByteArray(R"({"Result":false,"Message":"商品不存在"})") << 200 << "" << refused;
        // A true result wins over any message.
        QTest::newRow("true naming 登录") << QByteArray(R"({"Result":true,"Message":"登录用户申请成功"})") << 200 << ""
                                          << applied;
        QTest::newRow("login page") << loginForm << 200 << "" << out;
        QTest::newRow("login page, absolute action") << QByteArray("<FORM METHOD='POST' ACTION='http://site.test/'></FORM>")
                                                     << 200 << "" << out;
        QTest::newRow("search form is no login form") << QByteArray("<form method=\"get\" action=\"/\"></form>") << 200 << ""
                                                      << none;
        QTest::newRow("form posting elsewhere") << QByteArray("<form method=\"post\" action=\"/Home/Apply\"></form>") << 200
                                                << "" << none;
        QTest::newRow("form to another host") << QByteArray("<form method=\"post\" action=\"http://other.test/\"></form>")
                                              << 200 << "" << none;
        QTest::newRow("redirect to login") << QByteArray("moved") << 302 << "/" << out;
        QTest::newRow("redirect to login, absolute") << QByteArray() << 301 << "http://site.test/" << out;
        QTest::newRow("redirect elsewhere") << QByteArray() << 302 << "/maintenance.html" << none;
        QTest::newRow("error page 500") << QByteArray("<html><h1>程序出错了</h1></html>") << 500 << "" << none;
        QTest::newRow("error page 200") << QByteArray("<html><h1>程序出错了</h1></html>") << 200 << "" << none;
        QTest::newRow("broken JSON") << QByteArray(R"({"Result":tr)") << 200 << "" << none;
        QTest::newRow("JSON without the members") << QByteArray(R"({"ok":1})") << 200 << "" << none;
        QTest::newRow("no answer") << QByteArray() << 0 << "" << none;
        QTest::newRow("empty 200") << QByteArray() << 200 << "" << none;
    }
    void classify()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, location);
        ApplyAnswer answer;
        answer.body = body;
        answer.httpStatus = status;
        answer.location = location;
        QTEST(int(classifyAnswer(answer, QStringLiteral("http://site.test/"))), "kind");
    }

    void loginFormAtAnotherLoginAddress()
    {
        const QString login = QStringLiteral("http://site.test/member/login.aspx?m=1");
        QVERIFY(holdsLoginForm("<form method=post action=\"login.aspx?m=1\">", login));
        QVERIFY(holdsLoginForm("<form method=post action=\"/member/./login.aspx?m=1#top\">", login));
        QVERIFY(!holdsLoginForm("<form method=post action=\"login.aspx?m=2\">", login));
        QVERIFY(!holdsLoginForm("<form method=post action=\"/\">", login));
    }

    void backoff()
    {
        Backoff b;
        QList<int> waits;
        for (int i = 0; i < 12 && !b.givenUp(); ++i)
            waits << b.failed();
        QCOMPARE(waits, (QList<int>{0, 0, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 0}));
        QVERIFY(b.givenUp());
        QCOMPARE(b.inARow(), 10);

        // An answer starts the count again.
        Backoff c;
        c.failed();
        c.failed();
        c.answered();
        QCOMPARE(c.failed(), 0);
        QCOMPARE(c.failed(), 0);
        QCOMPARE(c.failed(), 2000);

        // Shortened for a test of the headless program: the same steps, 30 times the first at most.
        Backoff d(10, 300);
        waits.clear();
        while (!d.givenUp())
            waits << d.failed();
        QCOMPARE(waits, (QList<int>{0, 0, 10, 20, 40, 80, 160, 300, 300, 0}));
    }

    void pacer()
    {
        Pacer none(0);
        none.answered();
        QCOMPARE(none.waitBefore(), 0);
        Pacer first(5000);
        QCOMPARE(first.waitBefore(), 0);   // nothing sent yet
        first.answered();
        const int left = first.waitBefore();
        QVERIFY2(left > 4000 && left <= 5000, qPrintable(QString::number(left)));
    }

    void waitEndsWhenAskedTo()
    {
        // A pause during a long wait ends it: neither of these returns only after ten minutes.
        AppClock::wait(600000, [] { return true; });
        bool stop = false;
        QTimer::singleShot(10, [&stop] { stop = true; });
        AppClock::wait(600000, [&stop] { return stop; });
        QVERIFY(stop);
        // A test's hook takes the wait instead.
        QList<int> taken;
        AppClock::setWaitForTesting([&taken](int ms) { taken << ms; });
        AppClock::wait(60000);
        AppClock::wait(0);
        AppClock::setWaitForTesting({});
        QCOMPARE(taken, QList<int>{60000});
    }

    void summaryLine()
    {
        RunSummary s;
        s.applied = 12;
        s.already = 3;
        s.failed = 1;
        s.filtered = 40;
        s.unreadable = 2;
        s.skipped = 7;
        QCOMPARE(s.line(), QStringLiteral("summary: applied=12 already=3 failed=1 filtered=40 unreadable=2 skipped=7"));
        QCOMPARE(s.text(), QStringLiteral("申请成功12 已申请3 失败1 过滤40 无法读取2 跳过7"));
        QCOMPARE(RunSummary().line(), QStringLiteral("summary: applied=0 already=0 failed=0 filtered=0 unreadable=0 skipped=0"));
    }

    void history()
    {
        TestEnv env;
        QVERIFY(Database::open());
        auto day = QDate(2026, 3, 14);
        AppClock::setNowForTesting([&day] { return QDateTime(day, QTime(23, 59, 59)); });
        QVERIFY(History::record(QStringLiteral("ann"), QStringLiteral("101")));
        QVERIFY(History::record(QStringLiteral("ann"), QStringLiteral("102")));
        QVERIFY(History::record(QStringLiteral("ann"), QStringLiteral("101")));   // one row per item and account
        QVERIFY(History::record(QStringLiteral("bob"), QStringLiteral("101")));
        day = day.addDays(1);
        QVERIFY(History::record(QStringLiteral("ann"), QStringLiteral("103")));
        AppClock::setNowForTesting({});

        QCOMPARE(History::recordedIds(QStringLiteral("ann")),
                 (QSet<QString>{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")}));
        QCOMPARE(History::recordedIds(QStringLiteral("bob")), QSet<QString>{QStringLiteral("101")});
        QVERIFY(History::recordedIds(QStringLiteral("ann'--")).isEmpty());
        QCOMPARE(History::countOn(QStringLiteral("ann"), QDate(2026, 3, 14)), 2);
        QCOMPARE(History::countOn(QStringLiteral("ann"), QDate(2026, 3, 15)), 1);
        QCOMPARE(History::countOn(QStringLiteral("bob"), QDate(2026, 3, 15)), 0);

        QSqlQuery rows(ms_db);
        QVERIFY(rows.exec(QStringLiteral("select msucess,muser,mdate from tbSucess order by mid")));
        QStringList seen;
        while (rows.next())
            seen << QStringLiteral("%1 %2 %3").arg(rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString());
        QCOMPARE(seen, (QStringList{"101 ann 2026-03-14", "102 ann 2026-03-14", "101 bob 2026-03-14", "103 ann 2026-03-15"}));

        // "清空缓存" empties the table: everything may be applied for again.
        Database::clearTable(QStringLiteral("tbSucess"));
        QVERIFY(History::recordedIds(QStringLiteral("ann")).isEmpty());
        ms_db.close();
        // Without a database nothing is recorded and nothing is held back.
        QVERIFY(!History::record(QStringLiteral("ann"), QStringLiteral("1")));
        QVERIFY(History::recordedIds(QStringLiteral("ann")).isEmpty());
        QCOMPARE(History::countOn(QStringLiteral("ann"), QDate(2026, 3, 14)), 0);
    }

    void csvRows()
    {
        TrialItem item;
        item.id = QStringLiteral("7");
        item.name = QStringLiteral("运动袜, \"加厚\"");
        item.thumbnail = QStringLiteral("http://t/7.png");
        item.value = QStringLiteral("128.00");
        item.refund = QStringLiteral("5.00");
        item.copies = QStringLiteral("20");
        item.applicants = QString();
        item.status = QStringLiteral("申请成功");
        item.link = QStringLiteral("http://t/7.html");
        QCOMPARE(ResultRows::csv({ResultRows::fieldsOf(item, QStringLiteral("ann"))}),
                 QStringLiteral("id,name,thumbnail,value,refund,copies,applicants,status,user,link\r\n"
                                "7,\"运动袜, \"\"加厚\"\"\",http://t/7.png,128.00,5.00,20,,申请成功,ann,http://t/7.html\r\n"));
    }
};

QTEST_GUILESS_MAIN(TestRunPolicy)
#include "test_runpolicy.moc"
