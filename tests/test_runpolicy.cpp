// The run's policies one by one: how an application answer reads, the back-off, the pause
// between applications, the counts line, the history in the database and the CSV rows.
#include "core/base/clock.h"
#include "core/base/globals.h"
#include "core/run/resultrows.h"
#include "core/run/runpolicy.h"
#include "core/run/trialrun.h"
#include "core/store/database.h"
#include "core/store/history.h"
#include "core/text/charset.h"
#include "tests/support/testenv.h"

#include <QSqlQuery>
#include <QStringEncoder>
#include <QtTest>

// Feeds hand-built site answers, clock hooks and a test database into the run's policy code and
// compares what comes back. Qt Test runs each private slot as a test of its own, and a slot ending
// in _data fills the table that the slot without that ending then reads row by row. The reading
// tests need no network, since they fill a SiteAnswer themselves. The history tests work through
// the shared connection ms_db, which Database::open() must make ready first. The hooks set on
// AppClock belong to the process and not to one test, so a test that sets one has to clear it
// again, above all when the hook refers to its local variables.
class TestRunPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Answers as real sites give them, and what the run makes of each.
    void classify_data()
    {
        // Values in a row must follow the order and types of these columns, because Qt Test stops
        // the program on a mismatch. Plain literals fit the QString columns, while the QByteArray
        // columns need their type spelt out.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        // The enum values travel as int, which is the type of the "kind" column; classify() casts
        // the reading's kind the same way before it compares.
        const int applied = int(AnswerKind::Applied);
        const int already = int(AnswerKind::Already);
        const int item = int(AnswerKind::RefusedItem);
        const int account = int(AnswerKind::RefusedAccount);
        const int slow = int(AnswerKind::SlowDown);
        const int maybeOut = int(AnswerKind::MayBeLoggedOut);
        const int failed = int(AnswerKind::Failed);
        const QByteArray json = "application/json; charset=utf-8";
        const QByteArray html = "text/html; charset=utf-8";
        // Takes UTF-8 bytes, goes through QString and comes out as GBK bytes, so the same answer
        // can be sent in either encoding.
        auto gbk = [](const QByteArray& utf8) { return QByteArray(QStringEncoder("GBK").encode(QString::fromUtf8(utf8))); };
        // The result goes in without quotes and so becomes a JSON boolean. The message is not
        // escaped: a double quote or backslash in it would break the JSON and turn the row into a
        // "not JSON" case.
        auto answer = [](const char* result, const QString& message) {
            return QStringLiteral("{\"Result\":%1,\"Message\":\"%2\"}").arg(QLatin1String(result), message).toUtf8();
        };
        const QByteArray loginForm = "<html><body><form id=\"loginForm\" method=\"post\" action=\"/\">"
                                     "<input name=\"username\"></form></body></html>";

        QTest::newRow("applied") << answer("true", "申请成功") << json << 200 << "" << applied << "申请成功";
        // Result false alone does not mean refused: wording that says this item was applied for
        // before gives Already.
        QTest::newRow("already") << answer("false", "您已申请过该商品") << json << 200 << "" << already << "您已申请过该商品";
        // A true result wins over any message.
        QTest::newRow("true naming 登录") << answer("true", "登录用户申请成功") << json << 200 << "" << applied
                                          << "登录用户申请成功";
        QTest::newRow("unknown item") << answer("false", "商品不存在") << json << 200 << "" << item << "商品不存在";
        // With no Message in the answer the reading supplies its own text, so the message is not
        // left empty.
        QTest::newRow("a refusal without words") << QByteArray(R"({"Result":false})") << json << 200 << "" << item
                                                 << "申请被拒绝";
        // Naming the login does not make a session expired: the site's page decides.
        QTest::newRow("bound account only, naming 登录")
            << answer("false", "该商品仅限绑定淘宝账号的会员申请，请登录后台绑定") << json << 200 << "" << maybeOut
            << "该商品仅限绑定淘宝账号的会员申请，请登录后台绑定";
        QTest::newRow("please log in") << answer("false", "请先登录") << json << 200 << "" << maybeOut << "请先登录";
        QTest::newRow("please log in, misspelt") << answer("false", "请先登陆") << json << 200 << "" << maybeOut << "请先登陆";
        QTest::newRow("in English") << answer("false", "Please log in first") << json << 200 << "" << maybeOut
                                    << "Please log in first";
        QTest::newRow("session timed out") << answer("false", "Session expired") << json << 200 << "" << maybeOut
                                           << "Session expired";
        // The account, not the item: the run stops and records nothing.
        QTest::newRow("quota of the day, naming 已申请") << answer("false", "您今天已申请过5件试用，请明天再来") << json << 200
                                                      << "" << account << "您今天已申请过5件试用，请明天再来";
        // The same false result as an unknown item, but the words speak of the day's quota and
        // move it from RefusedItem to RefusedAccount.
        QTest::newRow("quota used up") << answer("false", "今日申请次数已用完") << json << 200 << "" << account
                                       << "今日申请次数已用完";
        QTest::newRow("restricted account") << answer("false", "您的账号已被限制申请") << json << 200 << "" << account
                                            << "您的账号已被限制申请";
        QTest::newRow("too frequent") << answer("false", "操作过于频繁，请稍后再试") << json << 200 << "" << slow
                                      << "操作过于频繁，请稍后再试";
        // The status is enough here. With an empty body the message falls back to "HTTP " and the
        // number.
        QTest::newRow("429 without words") << QByteArray() << html << 429 << "" << slow << "HTTP 429";
        // Decoded as the site declares it.
        QTest::newRow("GBK, please log in") << gbk(answer("false", "请先登录"))
                                            << QByteArray("application/json; charset=gbk") << 200 << "" << maybeOut
                                            << "请先登录";
        // The charset parameter may stand in quotes; they must be stripped before the name is
        // looked up, or the text would be decoded wrongly and the words not found.
        QTest::newRow("GBK, already") << gbk(answer("false", "您已申请过该商品"))
                                      << QByteArray("application/json; charset=\"GBK\"") << 200 << "" << already
                                      << "您已申请过该商品";
        // The three mark bytes come before the opening brace and must not keep the JSON from being
        // read.
        QTest::newRow("a byte-order mark") << QByteArray("\xEF\xBB\xBF") + answer("true", "申请成功") << json << 200 << ""
                                           << applied << "申请成功";
        QTest::newRow("an unknown charset: UTF-8") << answer("false", "您已申请过该商品") << QByteArray("application/json; charset=x-none")
                                                   << 200 << "" << already << "您已申请过该商品";
        // The login page, a redirect to it (any query added), a status that refuses the session.
        QTest::newRow("login page") << loginForm << html << 200 << "" << maybeOut << "返回了登录页";
        // The query is left out of account when the login address has none: "/?ReturnUrl=..."
        // still counts as "/".
        QTest::newRow("login page, form with a query")
            << QByteArray("<form method=\"post\" action=\"/?ReturnUrl=%2FHome%2FApply\"></form>") << html << 200 << ""
            << maybeOut << "返回了登录页";
        // Tag and attribute names match in any case, single quotes serve as well as double ones,
        // and an absolute action is compared with its host.
        QTest::newRow("login page, absolute action") << QByteArray("<FORM METHOD='POST' ACTION='http://site.test/'></FORM>")
                                                     << html << 200 << "" << maybeOut << "返回了登录页";
        // This row and the two after it each miss one condition. A login form has to use POST and
        // lead to the login address on the same host; otherwise the HTML is merely an answer that
        // is not JSON.
        QTest::newRow("search form is no login form") << QByteArray("<form method=\"get\" action=\"/\"></form>") << html
                                                      << 200 << "" << failed << "not JSON";
        QTest::newRow("form posting elsewhere") << QByteArray("<form method=\"post\" action=\"/Home/Apply\"></form>")
                                                << html << 200 << "" << failed << "not JSON";
        QTest::newRow("form to another host") << QByteArray("<form method=\"post\" action=\"http://other.test/\"></form>")
                                              << html << 200 << "" << failed << "not JSON";
        QTest::newRow("redirect to login") << QByteArray("moved") << html << 302 << "/" << maybeOut << "跳转到登录页";
        QTest::newRow("redirect to login, absolute") << QByteArray() << html << 301 << "http://site.test/" << maybeOut
                                                     << "跳转到登录页";
        QTest::newRow("redirect to login with a query") << QByteArray() << html << 302 << "/?ReturnUrl=%2FHome%2FApply"
                                                        << maybeOut << "跳转到登录页";
        // A redirect by itself says nothing about the session; the target has to be the login
        // address.
        QTest::newRow("redirect elsewhere") << QByteArray() << html << 302 << "/maintenance.html" << failed << "HTTP 302";
        QTest::newRow("401") << QByteArray() << html << 401 << "" << maybeOut << "HTTP 401";
        // The status 403 decides the kind, since these words alone would not, but the site's own
        // message is kept in place of "HTTP 403".
        QTest::newRow("403 with words") << answer("false", "无权访问") << json << 403 << "" << maybeOut << "无权访问";
        // No usable answer.
        QTest::newRow("error page 500") << QByteArray("<html><h1>程序出错了</h1></html>") << html << 500 << "" << failed
                                        << "HTTP 500";
        // The status wins over a well-formed body: neither the false result nor its message is
        // used, unlike in the 403 row above.
        QTest::newRow("JSON with 500") << answer("false", "系统错误") << json << 500 << "" << failed << "HTTP 500";
        QTest::newRow("error page 200") << QByteArray("<html><h1>程序出错了</h1></html>") << html << 200 << "" << failed
                                        << "not JSON";
        QTest::newRow("broken JSON") << QByteArray(R"({"Result":tr)") << json << 200 << "" << failed << "not JSON";
        // Valid JSON without the expected members is reported in the same way as text that can't
        // be parsed.
        QTest::newRow("JSON without the members") << QByteArray(R"({"ok":1})") << json << 200 << "" << failed << "not JSON";
        // Status 0 stands for no HTTP answer at all, which is told apart from an empty body that
        // came with status 200.
        QTest::newRow("no answer") << QByteArray() << QByteArray() << 0 << "" << failed << "no answer";
        QTest::newRow("empty 200") << QByteArray() << json << 200 << "" << failed << "empty answer";
    }
    void classify()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QString, location);
        SiteAnswer answer;
        answer.body = body;
        answer.contentType = contentType;
        // The text is decoded here from the row's bytes and content type, so the GBK and
        // byte-order mark rows check the decoding and the reading together.
        answer.text = Charset::decode(body, contentType);
        answer.httpStatus = status;
        answer.location = location;
        // The second argument is the login address that forms and redirects are compared with; the
        // words are the defaults of a fresh RunChoices.
        const AnswerReading reading = classifyAnswer(answer, QStringLiteral("http://site.test/"), RunChoices().refusalWords);
        QTEST(int(reading.kind), "kind");
        QTEST(reading.message, "message");
    }

    // The words are settings: a user can name the site's own.
    void refusalWordsAreSettings()
    {
        SiteAnswer answer;
        answer.httpStatus = 200;
        // No body is set: the text and the status are enough for this reading.
        answer.text = QStringLiteral(R"({"Result":false,"Message":"本周名额已满"})");
        QCOMPARE(classifyAnswer(answer, QStringLiteral("http://site.test/"), RunChoices().refusalWords).kind,
                 AnswerKind::RefusedItem);
        // The star separates the words, spaces around them are trimmed and empty parts dropped: "
        // 名额 * *本周" splits into three parts, of which "名额" and "本周" remain. The second list of
        // words stays empty.
        const RefusalWords words{RefusalWords::split(QStringLiteral(" 名额 * *本周")), {}};
        QCOMPARE(words.account, (QStringList{QStringLiteral("名额"), QStringLiteral("本周")}));
        QCOMPARE(classifyAnswer(answer, QStringLiteral("http://site.test/"), words).kind, AnswerKind::RefusedAccount);
        // None of the built-in words is one an ordinary refusal of an item uses.
        for (const char* itemRefusal : {"商品不存在", "该商品已下架", "您已申请过该商品", "该商品仅限绑定淘宝账号的会员申请，请登录后台绑定",
                                        "活动已结束", "试用份数已发完"}) {
            answer.text = QStringLiteral("{\"Result\":false,\"Message\":\"%1\"}").arg(QString::fromUtf8(itemRefusal));
            const AnswerKind kind = classifyAnswer(answer, QStringLiteral("http://site.test/"), RunChoices().refusalWords).kind;
            // The kinds are excluded and not matched, because these refusals rightly differ among
            // themselves: "您已申请过该商品" reads as Already, the one about binding an account as
            // MayBeLoggedOut. The text is passed on so that a failure shows which refusal it was.
            QVERIFY2(kind != AnswerKind::RefusedAccount && kind != AnswerKind::SlowDown, itemRefusal);
        }
    }

    void pages_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("failure");
        // Ends with </html>, the sign of a complete page. The rows below cut this text to get
        // pages that lack it.
        const QByteArray whole = "<html><body><h2 title=\"x\">x</h2></body></html>";
        QTest::newRow("whole") << whole << 200 << false << "";
        QTest::newRow("whole, upper case end") << QByteArray("<HTML><BODY>x</BODY></HTML>") << 200 << false << "";
        // Both conditions hold here, status 0 and cut, and the missing answer is the one reported.
        QTest::newRow("no answer") << QByteArray() << 0 << true << "no answer";
        QTest::newRow("cut at the deadline") << whole.left(20) << 200 << true << "cut short";
        // The first 30 bytes end inside "</h2>". Nothing marks the transfer as cut, so the missing
        // </html> has to give it away.
        QTest::newRow("cut without a length") << whole.left(30) << 200 << false << "cut short";
        QTest::newRow("500") << QByteArray("<html><h1>程序出错了</h1></html>") << 500 << false << "HTTP 500";
        QTest::newRow("a proxy's 502") << QByteArray("<html><head><title>502 Bad Gateway</title></head><body>nginx</body></html>")
                                       << 502 << false << "HTTP 502";
        // The same body as in the 500 row. It does end with </html>, so it passes for whole and
        // has to be recognised by its content.
        QTest::newRow("the error page with 200") << QByteArray("<html><h1>程序出错了</h1></html>") << 200 << false
                                                 << "the site's error page";
        // White space alone counts as empty, and that is settled before the missing end tag could
        // make it "cut short".
        QTest::newRow("empty") << QByteArray(" \r\n") << 200 << false << "empty";
        QTest::newRow("redirect") << QByteArray("moved") << 302 << false << "HTTP 302";
    }
    void pages()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, cut);
        SiteAnswer page;
        page.body = body;
        page.text = QString::fromUtf8(body);
        page.httpStatus = status;
        page.cut = cut;
        // An empty string means the page can be used; anything else is the reason it can't.
        QTEST(pageFailure(page), "failure");
    }

    void charsets_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");
        const QString words = QStringLiteral("<p>请先登录</p>");
        const QByteArray gbk = QStringEncoder("GBK").encode(words);
        QTest::newRow("UTF-8 by default") << words.toUtf8() << QByteArray("text/html") << words;
        QTest::newRow("GBK by the header") << gbk << QByteArray("text/html; charset=GBK") << words;
        // The tag is plain ASCII and reads the same in GBK, so it can be found in the bytes before
        // the encoding is known. It stays part of the decoded text.
        QTest::newRow("GBK by <meta>") << QByteArray("<meta charset=\"gbk\">") + gbk << QByteArray("text/html")
                                       << QStringLiteral("<meta charset=\"gbk\">") + words;
        // The two declarations disagree on purpose: the bytes are GBK, and believing the <meta>
        // would garble the words.
        QTest::newRow("the header before <meta>") << QByteArray("<meta charset=\"utf-8\">") + gbk
                                                  << QByteArray("text/html;charset=gb2312")
                                                  << QStringLiteral("<meta charset=\"utf-8\">") + words;
        // The mark outranks the charset in the header and is itself dropped, as the expected text
        // starts with the words.
        QTest::newRow("a BOM before all") << QByteArray("\xEF\xBB\xBF") + words.toUtf8() << QByteArray("text/html; charset=gbk")
                                          << words;
    }
    void charsets()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QTEST(Charset::decode(body, contentType), "text");
    }

    void loginFormAtAnotherLoginAddress()
    {
        // This login address has a path and a query of its own, so "m=1" is part of what a form's
        // action must match.
        const QString login = QStringLiteral("http://site.test/member/login.aspx?m=1");
        // The relative action resolves against the directory of the login address and gives
        // /member/login.aspx?m=1.
        QVERIFY(holdsLoginForm(QStringLiteral("<form method=post action=\"login.aspx?m=1\">"), login));
        // The "." segment and the fragment after "#" make no difference to the address.
        QVERIFY(holdsLoginForm(QStringLiteral("<form method=post action=\"/member/./login.aspx?m=1#top\">"), login));
        // "&amp;" has to be turned back into "&" before the query is read; the parameter added
        // after m=1 is then allowed.
        QVERIFY(holdsLoginForm(QStringLiteral("<form method=post action=\"login.aspx?m=1&amp;ReturnUrl=%2F\">"), login));
        // Additions are accepted, but a changed or missing parameter is not: m=2 here and no m in
        // the next line both fail.
        QVERIFY(!holdsLoginForm(QStringLiteral("<form method=post action=\"login.aspx?m=2\">"), login));
        QVERIFY(!holdsLoginForm(QStringLiteral("<form method=post action=\"login.aspx\">"), login));
        // "/" counted as the login page in classify_data() only because the login address there
        // was the root.
        QVERIFY(!holdsLoginForm(QStringLiteral("<form method=post action=\"/\">"), login));
    }

    void backoff()
    {
        Backoff b;
        QList<int> waits;
        // The limit of 12 rounds ends the loop even if givenUp() should never turn true; the
        // comparison below would then fail instead of hanging.
        for (int i = 0; i < 12 && !b.givenUp(); ++i)
            waits << b.failed();
        // Waits are in milliseconds. Failures one and two cost nothing, the third waits 2000, and
        // each one after it doubles that up to 32000 at the seventh. The eighth would be 64000 and
        // is held at 60000, as is the ninth. The tenth returns 0 because there is nothing left to
        // wait for: it gives up.
        QCOMPARE(waits, (QList<int>{0, 0, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 0}));
        QVERIFY(b.givenUp());
        QCOMPARE(b.inARow(), 10);

        // An answer starts the count again.
        Backoff c;
        c.failed();
        c.failed();
        c.answered();
        // Without answered() this would be the third failure in a row and return 2000.
        QCOMPARE(c.failed(), 0);
        QCOMPARE(c.failed(), 0);
        QCOMPARE(c.failed(), 2000);

        // Shortened for a test of the headless program: the same steps, 30 times the first at most.
        Backoff d(10, 300);
        waits.clear();
        while (!d.givenUp())
            waits << d.failed();
        // The same course with 10 as the first step: the eighth failure would give 320 and is held
        // at 300.
        QCOMPARE(waits, (QList<int>{0, 0, 10, 20, 40, 80, 160, 300, 300, 0}));

        // A site that asks to slow down is waited for from its first word on.
        Backoff slow(2000, 60000, 1);
        waits.clear();
        while (!slow.givenUp())
            waits << slow.failed();
        // With 1 as the third argument the very first failure waits. The ceiling is therefore
        // reached at the sixth failure and not the eighth, while giving up still comes with the
        // tenth.
        QCOMPARE(waits, (QList<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000, 0}));
    }

    void sameRefusal()
    {
        SameRefusal same;
        QVERIFY(!same.refused(QStringLiteral("A")));
        QVERIFY(!same.refused(QStringLiteral("A")));
        QVERIFY(!same.refused(QStringLiteral("B")));   // other words break the row
        QVERIFY(!same.refused(QStringLiteral("B")));
        same.reset();                                  // so does any other answer
        // Had reset() not cleared the row, this would be the third "B" and return true.
        QVERIFY(!same.refused(QStringLiteral("B")));
        QVERIFY(!same.refused(QStringLiteral("B")));
        // The third refusal in a row with the same words is the first to return true.
        QVERIFY(same.refused(QStringLiteral("B")));
    }

    void pacer()
    {
        Pacer none(0);
        // Even with an answer just received, a pause of 0 asks for no wait.
        none.answered();
        QCOMPARE(none.waitBefore(), 0);
        Pacer first(5000);
        QCOMPARE(first.waitBefore(), 0);   // nothing sent yet
        first.answered();
        const int left = first.waitBefore();
        // The pause runs from the last answer, so a little of the 5000 ms has passed by the time
        // waitBefore() is called. A range is checked because the exact remainder depends on the
        // machine.
        QVERIFY2(left > 4000 && left <= 5000, qPrintable(QString::number(left)));
    }

    void waitEndsWhenAskedTo()
    {
        // A pause during a long wait ends it: neither of these returns only after ten minutes.
        AppClock::wait(600000, [] { return true; });
        bool stop = false;
        // The timer can fire only while events are processed, so this also shows that wait() keeps
        // the event loop running.
        QTimer::singleShot(10, [&stop] { stop = true; });
        AppClock::wait(600000, [&stop] { return stop; });
        QVERIFY(stop);
        // A test's hook takes the wait instead.
        QList<int> taken;
        AppClock::setWaitForTesting([&taken](int ms) { taken << ms; });
        AppClock::wait(60000);
        AppClock::wait(0);
        // Cleared before the comparison, since a failing QCOMPARE returns at once and would leave
        // the hook holding a reference to a list that is gone.
        AppClock::setWaitForTesting({});
        // One entry for two calls: a wait of 0 does not reach the hook.
        QCOMPARE(taken, QList<int>{60000});
    }

    void summaryLine()
    {
        RunSummary s;
        s.applied = 12;
        s.already = 3;
        s.refused = 4;
        s.failed = 1;
        s.filtered = 40;
        s.unreadable = 2;
        s.skipped = 7;
        // The line names its ten counters even when they are 0, so its form stays the same from
        // run to run.
        QCOMPARE(s.line(), QStringLiteral("summary: applied=12 already=3 refused=4 failed=1 filtered=40 unreadable=2 skipped=7 "
                                          "wouldapply=0 lostpages=0 lostitems=0"));
        // The text for people leaves out the lost pages and items while they are 0.
        QCOMPARE(s.text(), QStringLiteral("申请成功12 已申请3 拒绝4 失败1 过滤40 无法读取2 跳过7"));
        s.wouldApply = 5;
        s.lostPages = 1;
        s.lostItems = 6;
        QCOMPARE(s.line(), QStringLiteral("summary: applied=12 already=3 refused=4 failed=1 filtered=40 unreadable=2 skipped=7 "
                                          "wouldapply=5 lostpages=1 lostitems=6"));
        // The lost pages and items now appear, but wouldApply does not, though it is 5: that count
        // is found in line() alone.
        QCOMPARE(s.text(), QStringLiteral("申请成功12 已申请3 拒绝4 失败1 过滤40 无法读取2 跳过7 未读列表页1 未读商品页6"));
    }

    void history()
    {
        TestEnv env;
        QVERIFY(Database::open());
        auto day = QDate(2026, 3, 14);
        // The hook holds day by reference, so changing the variable moves the clock. One second
        // before midnight, even a small shift in time would store the next day's date.
        AppClock::setNowForTesting([&day] { return QDateTime(day, QTime(23, 59, 59)); });
        QVERIFY(History::record(QStringLiteral("ann"), QStringLiteral("101")));
        QVERIFY(History::record(QStringLiteral("ann"), QStringLiteral("102")));
        QVERIFY(History::record(QStringLiteral("ann"), QStringLiteral("101")));   // one row per item and account
        QVERIFY(History::record(QStringLiteral("bob"), QStringLiteral("101")));
        day = day.addDays(1);
        QVERIFY(History::record(QStringLiteral("ann"), QStringLiteral("103")));
        // The hook refers to the local day and must be gone before this test returns.
        AppClock::setNowForTesting({});

        QCOMPARE(History::recordedIds(QStringLiteral("ann")),
                 (QSet<QString>{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")}));
        QCOMPARE(History::recordedIds(QStringLiteral("bob")), QSet<QString>{QStringLiteral("101")});
        // The quote and the dashes must be taken as part of the name. Pasted into the SQL they
        // would change the query; here the result is simply an account without records.
        QCOMPARE(History::recordedIds(QStringLiteral("ann'--")), QSet<QString>());
        QCOMPARE(History::isRecorded(QStringLiteral("bob"), QStringLiteral("101")), true);
        QCOMPARE(History::isRecorded(QStringLiteral("bob"), QStringLiteral("102")), false);

        QSqlQuery rows(ms_db);
        QVERIFY(rows.exec(QStringLiteral("select msucess,muser,mdate from tbSucess order by mid")));
        QStringList seen;
        while (rows.next())
            seen << QStringLiteral("%1 %2 %3").arg(rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString());
        // Five calls to record() leave four rows, as the repeated 101 of ann adds none. Bob's 101
        // is a row of its own, and 103 carries the date the clock had moved to.
        QCOMPARE(seen, (QStringList{"101 ann 2026-03-14", "102 ann 2026-03-14", "101 bob 2026-03-14", "103 ann 2026-03-15"}));

        // "清空缓存" empties the table: everything may be applied for again.
        QVERIFY(Database::clearTable(QStringLiteral("tbSucess")));
        // An empty set is a successful reading that found nothing. After the close below, the same
        // call gives no value at all, and callers have to keep the two apart.
        QCOMPARE(History::recordedIds(QStringLiteral("ann")), QSet<QString>());
        ms_db.close();
        // Without a database nothing is recorded, and the run is told it can't read the history.
        QVERIFY(!History::record(QStringLiteral("ann"), QStringLiteral("1")));
        QVERIFY(!History::recordedIds(QStringLiteral("ann")));
        QVERIFY(!History::countOn(QStringLiteral("ann"), QDate(2026, 3, 14)));
        QVERIFY(History::lastError().contains(QStringLiteral("not open")));
    }

    // Today's count: places taken before applications, kept only for what the site accepted.
    void dailyCount()
    {
        TestEnv env;
        QVERIFY(Database::open());
        const QString ann = QStringLiteral("ann");
        auto day = QDate(2026, 3, 14);
        AppClock::setNowForTesting([&day] { return QDateTime(day, QTime(23, 59, 59)); });
        // The last argument is the limit for the day. Each place is taken before its item would be
        // sent, so applications still under way count as well.
        const History::Slot first = History::takeSlot(ann, QStringLiteral("1"), 3);
        const History::Slot second = History::takeSlot(ann, QStringLiteral("2"), 3);
        const History::Slot third = History::takeSlot(ann, QStringLiteral("3"), 3);
        QCOMPARE(first.outcome, History::Slot::Taken);
        QCOMPARE(third.outcome, History::Slot::Taken);
        // Three places are out: a fourth waits for one of them to come back.
        QCOMPARE(History::takeSlot(ann, QStringLiteral("4"), 3).outcome, History::Slot::LimitReached);
        // The limit holds per account: ann's three places leave bob's untouched.
        QCOMPARE(History::takeSlot(QStringLiteral("bob"), QStringLiteral("4"), 3).outcome, History::Slot::Taken);
        // Settles the place as used and puts the item into the history in the same call.
        QVERIFY(History::recordAccepted(first, ann, QStringLiteral("1")));
        QVERIFY(History::recordAlready(second, ann, QStringLiteral("2")));   // "已申请" counts not
        QVERIFY(History::releaseSlot(third));                                // nor does a refusal
        // Of the three places taken, one was accepted and stays, one was given back as already
        // applied for and one was released.
        QCOMPARE(History::countOn(ann, day), 1);
        // Item 2 is in the history although it did not count, so it is known as applied for; the
        // refused item 3 is not.
        QCOMPARE(History::recordedIds(ann), (QSet<QString>{QStringLiteral("1"), QStringLiteral("2")}));
        // Clearing the history leaves today's count as it is.
        QVERIFY(Database::clearTable(QStringLiteral("tbSucess")));
        // The count does not come from tbSucess, so emptying that table gives the account no new
        // places.
        QCOMPARE(History::countOn(ann, day), 1);
        // A new day counts from nothing; the places of earlier days go at the next start.
        day = day.addDays(1);
        QCOMPARE(History::countOn(ann, day), 0);
        QCOMPARE(History::takeSlot(ann, QStringLiteral("5"), 1).outcome, History::Slot::Taken);
        // The place for item 5 has been neither accepted nor released, yet it already fills the
        // limit of 1.
        QCOMPARE(History::takeSlot(ann, QStringLiteral("6"), 1).outcome, History::Slot::LimitReached);
        QCOMPARE(History::takeSlot(ann, QStringLiteral("6"), 0).outcome, History::Slot::Taken);   // no limit
        QVERIFY(Database::purgeResults());
        QSqlQuery left(ms_db);
        // Dates are stored as year-month-day text, so comparing them as strings puts them in order
        // of time. The rows of 14 March, ann's accepted one and bob's open one, should be gone.
        QVERIFY(left.exec(QStringLiteral("select count(*) from tbQuota where mdate<'2026-03-15'")) && left.next());
        QCOMPARE(left.value(0).toInt(), 0);
        AppClock::setNowForTesting({});
    }

    // A write that fails says so: nothing half done, and the reason names the file.
    void failedWritesAreSaid()
    {
        TestEnv env;
        QVERIFY(Database::open());
        // Makes every insert into tbSucess fail with this message while other tables can still be
        // written, so a place can be taken and the history write after it fails.
        QSqlQuery trigger(ms_db);
        QVERIFY(trigger.exec(QStringLiteral("create trigger full before insert on tbSucess begin "
                                            "select raise(abort, 'database or disk is full'); end")));
        const QString ann = QStringLiteral("ann");
        const History::Slot slot = History::takeSlot(ann, QStringLiteral("1"), 5);
        QCOMPARE(slot.outcome, History::Slot::Taken);
        // The failure has to reach the caller as false, since the site may have accepted an
        // application that the history doesn't hold.
        QVERIFY(!History::recordAccepted(slot, ann, QStringLiteral("1")));
        QVERIFY2(History::lastError().contains(QStringLiteral("database or disk is full")), qPrintable(History::lastError()));
        // databaseName() is the file the connection was opened on.
        QVERIFY(History::lastError().contains(ms_db.databaseName()));
        QVERIFY(!History::record(ann, QStringLiteral("2")));
        QCOMPARE(History::recordedIds(ann), QSet<QString>());
        // The place stays taken: the site may have accepted, so it counts against the limit.
        QCOMPARE(History::countOn(ann, AppClock::today()), 1);
    }

    void csvRows()
    {
        TrialItem item;
        item.id = QStringLiteral("7");
        // Holds both a comma and double quotes, so the field has to be enclosed in quotes and its
        // inner quotes doubled.
        item.name = QStringLiteral("运动袜, \"加厚\"");
        item.thumbnail = QStringLiteral("http://t/7.png");
        item.value = QStringLiteral("128.00");
        item.refund = QStringLiteral("5.00");
        item.copies = QStringLiteral("20");
        // A null string must still give a field: it shows as the two commas in a row after 20,
        // which keep the later columns in place.
        item.applicants = QString();
        item.status = QStringLiteral("申请成功");
        item.link = QStringLiteral("http://t/7.html");
        // The user is not part of the item but is passed in, and lands before the link. The header
        // comes first, and each line ends in CR LF, the last one included.
        QCOMPARE(ResultRows::csv({ResultRows::fieldsOf(item, QStringLiteral("ann"))}),
                 QStringLiteral("id,name,thumbnail,value,refund,copies,applicants,status,user,link\r\n"
                                "7,\"运动袜, \"\"加厚\"\"\",http://t/7.png,128.00,5.00,20,,申请成功,ann,http://t/7.html\r\n"));
    }
};

// Starts a QCoreApplication without a GUI, which supplies the event loop the timer test needs. The
// .moc file is included below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestRunPolicy)
#include "test_runpolicy.moc"
