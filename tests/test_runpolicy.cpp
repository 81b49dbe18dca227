// The run's judges and rules one by one: what an application answer, a list page, an item
// page and a login page say, the ledger of what a run counts in a row, the back-off, the pause
// between applications, the counts line, the history in the database and the CSV rows.
#include "core/base/clock.h"
#include "core/judges/applyanswer.h"
#include "core/judges/itempage.h"
#include "core/judges/listpage.h"
#include "core/judges/loginpage.h"
#include "core/judges/siteaddress.h"
#include "core/platform/processidentity.h"
#include "core/run/resultrows.h"
#include "core/run/runledger.h"
#include "core/run/runpolicy.h"
#include "core/run/trialrun.h"
#include "core/store/database.h"
#include "core/store/history.h"
#include "core/text/charset.h"
#include "tests/support/testenv.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringEncoder>
#include <QtTest>

// Qt needs this declaration before a QVariant can carry the enum. The macro specialises one of
// Qt's templates, so it has to stand at global scope, ahead of the unnamed namespace.
Q_DECLARE_METATYPE(SiteAnswer::Transport)

namespace {
using Transport = SiteAnswer::Transport;
using Kind = ApplicationVerdict::Kind;

// Builds by hand what the transport would have returned. The text is decoded from the same bytes
// and header that the answer keeps, so a judge sees raw body and text in agreement. The page
// address is fixed, and relative redirects and form actions in the tables are meant against that
// host.
SiteAnswer answerOf(const QByteArray& body, const QByteArray& contentType, int status, Transport transport = Transport::Whole,
                    const QString& redirect = QString())
{
    SiteAnswer a;
    a.body = body;
    a.contentType = contentType;
    a.text = Charset::decode(body, contentType);
    a.httpStatus = status;
    a.transport = transport;
    a.url = QUrl(QStringLiteral("http://site.test/page"));
    // A relative target becomes absolute as a browser would do it: "/" turns into the root of the
    // test site, while a full address to another host stays as given. With no redirect the field
    // has to stay empty, because resolving an empty address would give the page's own.
    if (!redirect.isEmpty())
        a.redirect = a.url.resolved(QUrl(redirect));
    return a;
}

// A realistic error page past the application's 8 KB cap: only its first bytes are kept.
QByteArray bigErrorPage()
{
    // The heading comes first, so it is still there after callers cut the page to 8192 bytes. The
    // filler takes the page to at least 26 KB, and the closing tags fall away with the cut.
    QByteArray page = "<html><head><title>500</title></head><body><h1>程序出错了</h1>";
    while (page.size() < 26 * 1024)
        page += "<p>Server Error in '/' Application. Stack trace follows.</p>";
    return page + "</body></html>";
}

QByteArray bigLoginPage()
{
    // The form is put ahead of the filler on purpose. Cut to 8192 bytes, the page still holds the
    // whole form while the rest breaks off somewhere among the help links, which is what an answer
    // over the cap looks like.
    QByteArray page = "<html><body><div class=\"top\">请先登录</div><form id=\"loginForm\" method=\"post\" action=\"/?ReturnUrl=%2FHome%2FApply\">"
                      "<input name=\"username\"><input type=\"password\" name=\"password\"></form>";
    while (page.size() < 12 * 1024)
        page += "<li><a href=\"/help.html\">帮助中心</a></li>";
    return page + "</body></html>";
}
}

// Qt Test calls the private slots one after another. A slot ending in _data fills a table, and the
// slot of the same name without the ending runs once for each of its rows. The class has no
// fields, so the tests share only what is global: the hooks of AppClock, which a test must put
// back after use.
class TestRunPolicy : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Answers as real sites give them, and what the run makes of each.
    void applicationAnswers_data()
    {
        // Values in a row are taken by position, so they have to follow the order and the types of
        // these columns. The kind travels as an int, which is why the enum values are cast here
        // and again where the verdict is compared. A plain string literal in a row becomes a
        // QString, read as UTF-8.
        QTest::addColumn<SiteAnswer>("answer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        const int applied = int(Kind::Applied);
        const int already = int(Kind::Already);
        const int item = int(Kind::RefusedItem);
        const int candidate = int(Kind::AccountCandidate);
        const int banned = int(Kind::AccountBanned);
        const int slow = int(Kind::SlowDown);
        const int maybeOut = int(Kind::MayBeLoggedOut);
        const int failed = int(Kind::Failed);
        const int unknown = int(Kind::Unknown);
        const QByteArray json = "application/json; charset=utf-8";
        const QByteArray html = "text/html; charset=utf-8";
        // The encoder returns a lazy proxy that refers to the encoder and to the string, both
        // temporaries here. Converting to QByteArray inside the expression does the work while
        // they are alive. GBK is asked for by name, so these rows depend on a Qt build that knows
        // that encoding.
        auto gbk = [](const QByteArray& utf8) { return QByteArray(QStringEncoder("GBK").encode(QString::fromUtf8(utf8))); };
        // The result goes in as a bare JSON literal: "true" gives {"Result":true,...} and not a
        // string. The message is put between quotes without escaping, so a row must not use a
        // quote or a backslash in it. Both values are passed to one arg call, so a percent sign in
        // the message is not replaced again.
        auto answer = [](const char* result, const QString& message) {
            return QStringLiteral("{\"Result\":%1,\"Message\":\"%2\"}").arg(QLatin1String(result), message).toUtf8();
        };
        auto ok = [&](const QByteArray& body) { return answerOf(body, json, 200); };
        // The action "/" resolves to the root of the test site, the login address that
        // applicationAnswers() hands to the judge. The rows below change one trait of this form at
        // a time.
        const QByteArray loginForm = "<html><body><form id=\"loginForm\" method=\"post\" action=\"/\">"
                                     "<input name=\"username\"></form></body></html>";

        // For an answer in JSON the verdict's message is the site's own text, unchanged. Texts
        // such as "not JSON" or "HTTP 500" further down come from the judge.
        QTest::newRow("applied") << ok(answer("true", "申请成功")) << applied << "申请成功";
        QTest::newRow("already") << ok(answer("false", "您已申请过该商品")) << already << "您已申请过该商品";
        // "已申请过" decides, whatever other words the answer has: the item is applied for.
        QTest::newRow("already today") << ok(answer("false", "您今天已申请过该商品")) << already << "您今天已申请过该商品";
        QTest::newRow("already, naming 已申请 and a number") << ok(answer("false", "您今天已申请过5件试用，请明天再来")) << already
                                                            << "您今天已申请过5件试用，请明天再来";
        // A true result wins over any message.
        QTest::newRow("true naming 登录") << ok(answer("true", "登录用户申请成功")) << applied << "登录用户申请成功";
        // A false result whose message matches none of the word lists is taken as a refusal of
        // this item alone, the mildest reading of a refusal.
        QTest::newRow("unknown item") << ok(answer("false", "商品不存在")) << item << "商品不存在";
        // Without a Message member the judge supplies words of its own, so that the verdict still
        // has something to show and to compare with the next refusal.
        QTest::newRow("a refusal without words") << ok(R"({"Result":false})") << item << "申请被拒绝";
        // Words that may be about the account only make a candidate: a second item decides.
        QTest::newRow("the item's applicant cap") << ok(answer("false", "本商品申请人数已达上限")) << candidate
                                                  << "本商品申请人数已达上限";
        QTest::newRow("quota used up") << ok(answer("false", "今日申请次数已用完")) << candidate << "今日申请次数已用完";
        // Words no item can be meant by stop at once.
        QTest::newRow("restricted account") << ok(answer("false", "您的账号已被限制申请")) << banned << "您的账号已被限制申请";
        QTest::newRow("banned") << ok(answer("false", "该用户已封号")) << banned << "该用户已封号";
        // Naming the login does not make a session expired: the site's page decides.
        QTest::newRow("bound account only, naming 登录")
            << ok(answer("false", "该商品仅限绑定淘宝账号的会员申请，请登录后台绑定")) << maybeOut
            << "该商品仅限绑定淘宝账号的会员申请，请登录后台绑定";
        // The same request in four forms: two Chinese spellings and two English phrases. All lead
        // to a mere suspicion, and the verdict keeps the site's wording for whoever checks the
        // session afterwards.
        QTest::newRow("please log in") << ok(answer("false", "请先登录")) << maybeOut << "请先登录";
        QTest::newRow("please log in, misspelt") << ok(answer("false", "请先登陆")) << maybeOut << "请先登陆";
        QTest::newRow("in English") << ok(answer("false", "Please log in first")) << maybeOut << "Please log in first";
        QTest::newRow("session timed out") << ok(answer("false", "Session expired")) << maybeOut << "Session expired";
        QTest::newRow("too frequent") << ok(answer("false", "操作过于频繁，请稍后再试")) << slow << "操作过于频繁，请稍后再试";
        // The status alone is enough here. The body is empty, so the message falls back to the
        // status in words.
        QTest::newRow("429 without words") << answerOf(QByteArray(), html, 429) << slow << "HTTP 429";
        // Decoded as the site declares it.
        QTest::newRow("GBK, please log in") << answerOf(gbk(answer("false", "请先登录")), "application/json; charset=gbk", 200)
                                            << maybeOut << "请先登录";
        // The charset name may stand in quotes and in capitals. Were these bytes read as UTF-8,
        // "已申请过" would not be found and the item would pass as simply refused.
        QTest::newRow("GBK, already") << answerOf(gbk(answer("false", "您已申请过该商品")), "application/json; charset=\"GBK\"", 200)
                                      << already << "您已申请过该商品";
        // The mark in front of the object must not make the answer unreadable: the row expects the
        // same verdict as for the bare JSON.
        QTest::newRow("a byte-order mark") << ok(QByteArray("\xEF\xBB\xBF") + answer("true", "申请成功")) << applied << "申请成功";
        QTest::newRow("an unknown charset: UTF-8") << answerOf(answer("false", "您已申请过该商品"), "application/json; charset=x-none", 200)
                                                   << already << "您已申请过该商品";
        // The login page, a redirect to it (any query added), a status that refuses the session.
        QTest::newRow("login page") << answerOf(loginForm, html, 200) << maybeOut << "返回了登录页";
        // The return address that the site adds to its form's action does not hide the form:
        // parameters beyond those of the login address are allowed.
        // loginFormAtAnotherLoginAddress() shows the other half of the rule, where the login
        // address has a parameter itself.
        QTest::newRow("login page, form with a query")
            << answerOf("<form method=\"post\" action=\"/?ReturnUrl=%2FHome%2FApply\"></form>", html, 200) << maybeOut << "返回了登录页";
        // Tag and attribute names in capitals, single quotes and a full address must be recognised
        // just as well as the lower-case relative form above.
        QTest::newRow("login page, absolute action") << answerOf("<FORM METHOD='POST' ACTION='http://site.test/'></FORM>", html, 200)
                                                     << maybeOut << "返回了登录页";
        // Past the cap, the first bytes still show the login form.
        QTest::newRow("login page over the cap") << answerOf(bigLoginPage().left(8192), html, 200, Transport::OverCap) << maybeOut
                                                 << "返回了登录页";
        // This row and the next two each differ from the login form in one point: the method, the
        // path, the host. One difference is enough for the page to count as some other HTML, which
        // for an application is a failure and no hint of a lost session.
        QTest::newRow("search form is no login form") << answerOf("<form method=\"get\" action=\"/\"></form>", html, 200) << failed
                                                      << "not JSON";
        QTest::newRow("form posting elsewhere") << answerOf("<form method=\"post\" action=\"/Home/Apply\"></form>", html, 200)
                                                << failed << "not JSON";
        QTest::newRow("form to another host") << answerOf("<form method=\"post\" action=\"http://other.test/\"></form>", html, 200)
                                              << failed << "not JSON";
        QTest::newRow("redirect to login") << answerOf("moved", html, 302, Transport::Whole, "/") << maybeOut << "跳转到登录页";
        QTest::newRow("redirect to login, absolute") << answerOf(QByteArray(), html, 301, Transport::Whole, "http://site.test/")
                                                     << maybeOut << "跳转到登录页";
        QTest::newRow("redirect to login with a query")
            << answerOf(QByteArray(), html, 302, Transport::Whole, "/?ReturnUrl=%2FHome%2FApply") << maybeOut << "跳转到登录页";
        // A redirect is a redirect whatever its body: one past the cap is no lost answer.
        QTest::newRow("redirect to login with a big page")
            << answerOf(bigLoginPage().left(8192), html, 302, Transport::OverCap, "/?ReturnUrl=%2FHome%2FApply") << maybeOut
            << "跳转到登录页";
        // Only a target that is the login address speaks about the session. Any other redirect
        // counts as a failed answer, named by its status.
        QTest::newRow("redirect elsewhere") << answerOf(QByteArray(), html, 302, Transport::Whole, "/maintenance.html") << failed
                                            << "HTTP 302";
        // 401 and 403 both question the session. The message is the site's own where the body is
        // readable JSON, as in the next row, and the status otherwise.
        QTest::newRow("401") << answerOf(QByteArray(), html, 401) << maybeOut << "HTTP 401";
        QTest::newRow("403 with words") << answerOf(answer("false", "无权访问"), json, 403) << maybeOut << "无权访问";
        // The site answered, without taking it.
        QTest::newRow("error page 500") << answerOf("<html><h1>程序出错了</h1></html>", html, 500) << failed << "HTTP 500";
        // A status of 500 settles the matter even though the body was cut at the cap: the site
        // answered, so this is Failed. Compare the 200 cut in its body at the end of the table,
        // which is Unknown.
        QTest::newRow("error page 500 past the cap") << answerOf(bigErrorPage().left(8192), html, 500, Transport::OverCap) << failed
                                                     << "HTTP 500";
        // The error status goes before the body. Although the JSON is well formed and has a
        // message, the verdict names the status and leaves "系统错误" out.
        QTest::newRow("JSON with 500") << answerOf(answer("false", "系统错误"), json, 500) << failed << "HTTP 500";
        QTest::newRow("404") << answerOf("<html>not found</html>", html, 404) << failed << "HTTP 404";
        QTest::newRow("a proxy's 502") << answerOf("<html><center>nginx</center></html>", html, 502) << failed << "HTTP 502";
        QTest::newRow("error page 200") << answerOf("<html><h1>程序出错了</h1></html>", html, 200) << failed << "not JSON";
        // Three bodies with status 200 that cannot be read as a result: JSON that breaks off, JSON
        // without the expected members, and nothing at all. The transport delivered each of them
        // whole, so they are failures and not lost answers.
        QTest::newRow("broken JSON") << ok(R"({"Result":tr)") << failed << "not JSON";
        QTest::newRow("JSON without the members") << ok(R"({"ok":1})") << failed << "not JSON";
        QTest::newRow("empty 200") << ok(QByteArray()) << failed << "empty answer";
        // Nothing reached the site.
        QTest::newRow("connection refused") << answerOf(QByteArray(), QByteArray(), 0, Transport::Refused) << failed << "no answer";
        // Neither this request nor the refused one left the machine, so there is nothing the site
        // could have accepted. That is what sets them apart from the rows below, which have status
        // 0 and an empty body as well.
        QTest::newRow("not a web address") << answerOf(QByteArray(), QByteArray(), 0, Transport::NotSent) << failed
                                           << "not a web address";
        // Sent, and no answer came: the site may have taken it.
        QTest::newRow("closed before an answer") << answerOf(QByteArray(), QByteArray(), 0, Transport::Broken) << unknown << "no answer";
        QTest::newRow("timed out before an answer") << answerOf(QByteArray(), QByteArray(), 0, Transport::TimedOut) << unknown
                                                    << "no answer";
        // The body is the same broken text as in the "broken JSON" row, but here the transport
        // says the connection broke. The site may have sent a success whose end was lost, so the
        // verdict is Unknown instead of Failed.
        QTest::newRow("200, cut in the body") << answerOf(R"({"Result":tr)", json, 200, Transport::Broken) << unknown << "cut short";
    }
    void applicationAnswers()
    {
        QFETCH(SiteAnswer, answer);
        // A default RunChoices supplies the built-in refusal words, so the table also pins down
        // which messages those words match. The address passed in must be the one the login forms
        // and redirects of the rows point to.
        const ApplicationVerdict v = ApplyAnswer::judge(answer, QStringLiteral("http://site.test/"), RunChoices().refusalWords);
        QTEST(int(v.kind), "kind");
        QTEST(v.message, "message");
    }

    // The words are settings: a user can name the site's own.
    void refusalWordsAreSettings()
    {
        // The message "本周名额已满" matches none of the built-in words, so at first it is a refusal of
        // the item. The same answer is judged again below with words of the user's own.
        const SiteAnswer answer = answerOf(R"({"Result":false,"Message":"本周名额已满"})", "application/json", 200);
        QCOMPARE(ApplyAnswer::judge(answer, QStringLiteral("http://site.test/"), RunChoices().refusalWords).kind, Kind::RefusedItem);
        // Words are separated by "*". Blanks around a word are trimmed and a piece of nothing but
        // blanks is dropped, so " 名额 * *本周" gives two words and not three. An empty word left in
        // the list would be found in every message. The second member, the other list of words,
        // stays empty.
        const RefusalWords words{RefusalWords::split(QStringLiteral(" 名额 * *本周")), {}};
        QCOMPARE(words.account, (QStringList{QStringLiteral("名额"), QStringLiteral("本周")}));
        QCOMPARE(ApplyAnswer::judge(answer, QStringLiteral("http://site.test/"), words).kind, Kind::AccountCandidate);
        // None of the built-in words is one an ordinary refusal of an item uses.
        for (const char* itemRefusal : {"商品不存在", "该商品已下架", "您已申请过该商品", "该商品仅限绑定淘宝账号的会员申请，请登录后台绑定",
                                        "活动已结束", "试用份数已发完"}) {
            const SiteAnswer refusal = answerOf(
                QStringLiteral("{\"Result\":false,\"Message\":\"%1\"}").arg(QString::fromUtf8(itemRefusal)).toUtf8(), "application/json", 200);
            const Kind kind = ApplyAnswer::judge(refusal, QStringLiteral("http://site.test/"), RunChoices().refusalWords).kind;
            // Several kinds are fine here: "已申请过" gives Already and the message naming 登录 gives
            // MayBeLoggedOut. What must not come out is one of the three kinds that count against
            // the account or slow the run down, since a plain refusal would then hold up the items
            // after it.
            QVERIFY2(kind != Kind::AccountCandidate && kind != Kind::AccountBanned && kind != Kind::SlowDown, itemRefusal);
        }
    }

    // What a list page says: the page its pager names, the total, the items; or why it is none.
    void listPages_data()
    {
        // The asked column is the page number the run requested, which the judge compares with the
        // number in the pager. The why column has words only for a lost page, and items is the
        // number of parts found.
        QTest::addColumn<SiteAnswer>("answer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("why");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("items");
        using K = ListPageVerdict::Kind;
        const QByteArray html = "text/html; charset=utf-8";
        // Writes a list page in the site's shape. page(1, 3, 2) has a pager reading 1/3 and two
        // items linking to /100.html and /101.html. It leaves body and html unclosed, which the
        // row about a missing closing tag relies on.
        auto page = [](int current, int total, int items) {
            QByteArray p = "<html><body><div class=\"mini-pager\"><span>" + QByteArray::number(current) + "</span>/<span>"
                + QByteArray::number(total) + "</span></div><ul>";
            for (int i = 0; i < items; ++i)
                p += "<li><a href=\"/" + QByteArray::number(100 + i) + ".html\" target=\"_blank\"><img class=\"tryimg dbd\"></a></li>";
            return p + "</ul>";
        };
        QTest::newRow("page 1 of 3") << answerOf(page(1, 3, 2), html, 200) << 1 << int(K::Read) << "" << 3 << 2;
        // Whole by the transport's word: no closing tag is needed.
        QTest::newRow("whole without </html>") << answerOf(page(2, 3, 2), html, 200) << 2 << int(K::Read) << "" << 3 << 2;
        // A page whose pager shows the number asked for is a good page even with no items on it.
        // Were it counted as lost, a list with an empty page would look like a failing site.
        QTest::newRow("the page asked, empty") << answerOf(page(2, 4, 0), html, 200) << 2 << int(K::Read) << "" << 4 << 0;
        // Two items are there, but they are those of page 1. Taking them for page 2 would go
        // through the same items twice and miss the real ones, so the page is lost and none are
        // handed out. The total is still reported.
        QTest::newRow("a cache serving page 1 for page 2") << answerOf(page(1, 3, 2), html, 200) << 2 << int(K::Lost)
                                                           << "the site served page 1 for page 2" << 3 << 0;
        // Page 4 was asked and the pager says 3 of 3. Since the number asked lies beyond the
        // total, this is the end of the list and no wrong page. The items are left out, as they
        // belong to page 3.
        QTest::newRow("past the end, the last page served") << answerOf(page(3, 3, 2), html, 200) << 4 << int(K::PastEnd) << "" << 3 << 0;
        // Where the current number is not readable, the page is accepted for the number asked and
        // only the total, 5, is taken from the pager. The picture alone is enough to count as one
        // item, with no link around it.
        QTest::newRow("a pager of one span") << answerOf("<span>x</span>/<span>5</span></div><img class=\"tryimg dbd\">", html, 200) << 2
                                             << int(K::Read) << "" << 5 << 1;
        // The page came whole and is no error page; it merely has no pager. That gets a kind of
        // its own, apart from Lost, with nothing in the why column.
        QTest::newRow("no pager") << answerOf("<html><body>暂无试用商品</body></html>", html, 200) << 1 << int(K::NoPager) << "" << 0 << 0;
        // Sixty bytes end just inside the closing tag of the total, so the digit 3 is already
        // there. The total is still expected to be 0: nothing is read from a page the transport
        // calls broken.
        QTest::newRow("cut short") << answerOf(page(1, 3, 2).left(60), html, 200, Transport::Broken) << 1 << int(K::Lost) << "cut short" << 0 << 0;
        QTest::newRow("no answer") << answerOf(QByteArray(), QByteArray(), 0, Transport::Refused) << 1 << int(K::Lost) << "no answer" << 0 << 0;
        QTest::newRow("timed out") << answerOf(QByteArray(), QByteArray(), 0, Transport::TimedOut) << 1 << int(K::Lost) << "no answer" << 0 << 0;
        QTest::newRow("a proxy's 502") << answerOf("<html><title>502 Bad Gateway</title><body>nginx</body></html>", html, 502) << 1
                                       << int(K::Lost) << "HTTP 502" << 0 << 0;
        QTest::newRow("500") << answerOf("<html><h1>程序出错了</h1></html>", html, 500) << 1 << int(K::Lost) << "HTTP 500" << 0 << 0;
        QTest::newRow("404") << answerOf("<html>not found</html>", html, 404) << 1 << int(K::Lost) << "HTTP 404" << 0 << 0;
        // With status 200 only the text gives the error page away. It has no pager either, so it
        // must be recognised before the page could pass for one without a pager.
        QTest::newRow("the error page with 200") << answerOf("<html><h1>程序出错了</h1></html>", html, 200) << 1 << int(K::Lost)
                                                 << "the site's error page" << 0 << 0;
        // Blanks and line ends alone count as an empty page.
        QTest::newRow("empty") << answerOf(" \r\n", html, 200) << 1 << int(K::Lost) << "empty" << 0 << 0;
        // Even a redirect to the login address is just a lost page here. The list judge is not
        // given that address, unlike the judges of applications and item pages.
        QTest::newRow("redirect") << answerOf("moved", html, 302, Transport::Whole, "/") << 1 << int(K::Lost) << "HTTP 302" << 0 << 0;
        // The text given here is complete, yet the transport's word decides: a page over the cap
        // may have lost items at its end, so none of it is used.
        QTest::newRow("over the cap") << answerOf(page(1, 3, 2), html, 200, Transport::OverCap) << 1 << int(K::Lost) << "over the size cap"
                                      << 0 << 0;
        QTest::newRow("GBK") << answerOf(QByteArray(QStringEncoder("GBK").encode(QString::fromUtf8(page(1, 2, 1) + "<p>手机</p>"))),
                                         "text/html; charset=gbk", 200)
                             << 1 << int(K::Read) << "" << 2 << 1;
        // The zero byte is made with a count, because a string literal would end at it. What
        // follows is a second page with pager 9/9 and three items; reading on would give four
        // items instead of 1, or another total than 3.
        QTest::newRow("a zero byte ends the page") << answerOf(page(1, 3, 1) + QByteArray(1, '\0') + page(9, 9, 3), html, 200) << 1
                                                   << int(K::Read) << "" << 3 << 1;
    }
    void listPages()
    {
        QFETCH(SiteAnswer, answer);
        QFETCH(int, asked);
        // The judge gets the number asked as well as the answer, since page text alone cannot show
        // that a cache served the wrong page.
        const ListPageVerdict v = ListPage::judge(answer, asked);
        QTEST(int(v.kind), "kind");
        QTEST(v.why, "why");
        QTEST(v.total, "total");
        QTEST(int(v.parts.size()), "items");
    }

    // What an item page says.
    void itemPages_data()
    {
        QTest::addColumn<SiteAnswer>("answer");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("why");
        using K = ItemPageVerdict::Kind;
        const QByteArray html = "text/html; charset=utf-8";
        // One sample of every detail that an item page has to have, in the site's markup but
        // without a full page around it. Other rows take one detail away or cut this text short.
        const QByteArray item = "<h2 title=\"运动袜\">运动袜</h2>\"bdPic\": \"http://t/1.png\",商品价值：<strong>12.00</strong>"
                                "返还金额：<strong>2.00</strong><strong class=\"af\">20</strong>已关注，<em>5</em>\"bdUrl\": \"http://t/1\",";
        // An answer after the transport has followed the redirect: the status is 200 and no
        // redirect is left to look at. What remains is the final address, set by hand on the next
        // line because answerOf() fixes it, and the form in the body.
        SiteAnswer followed = answerOf("<html><form method=\"post\" action=\"/\"><input type=\"password\"></form></html>", html, 200);
        followed.url = QUrl(QStringLiteral("http://site.test/?ReturnUrl=%2F1.html"));
        QTest::newRow("every detail") << answerOf(item, html, 200) << int(K::Read) << "";
        // The sample is copied first, because replace() changes the array in place. One missing
        // label makes the page Unreadable, not Lost: the page did come. The ledger counts the two
        // separately, as pageLedger() shows.
        QTest::newRow("a detail missing") << answerOf(QByteArray(item).replace("返还金额", "refund"), html, 200) << int(K::Unreadable) << "";
        QTest::newRow("redirect to the login address") << answerOf("<a href=\"/\">here</a>", html, 302, Transport::Whole, "/?ReturnUrl=%2F1.html")
                                                       << int(K::LoginPage) << "the login page";
        QTest::newRow("followed to the login page") << followed << int(K::LoginPage) << "the login page";
        QTest::newRow("the login form instead") << answerOf("<form method=\"post\" action=\"/\"></form>", html, 200) << int(K::LoginPage)
                                                << "the login page";
        // The status alone leads to the same kind as the login page, but the reason names the
        // status, so that a log can tell the two apart.
        QTest::newRow("401") << answerOf(QByteArray(), html, 401) << int(K::LoginPage) << "HTTP 401";
        QTest::newRow("redirect elsewhere") << answerOf(QByteArray(), html, 302, Transport::Whole, "/new/1.html") << int(K::Lost) << "HTTP 302";
        // Whether the status is 0 or the redirect's own 302 was seen, the transport's finding goes
        // first and the reason is the same. Otherwise the second of these rows would read "HTTP
        // 302".
        QTest::newRow("to another site") << answerOf(QByteArray(), html, 0, Transport::CrossOrigin) << int(K::Lost)
                                         << "redirected to another site";
        QTest::newRow("to another site, its 302 seen") << answerOf(QByteArray(), html, 302, Transport::CrossOrigin, "http://other.test/")
                                                       << int(K::Lost) << "redirected to another site";
        QTest::newRow("404") << answerOf("<html>gone</html>", html, 404) << int(K::Lost) << "HTTP 404";
        QTest::newRow("cut short") << answerOf(item.left(40), html, 200, Transport::Broken) << int(K::Lost) << "cut short";
        // The status is 200 and the body empty, yet the reason is neither of those. What the
        // transport reports is looked at before the content.
        QTest::newRow("the engine gave up") << answerOf(QByteArray(), html, 200, Transport::NotShown) << int(K::Lost) << "timed out in the engine";
        QTest::newRow("the error page") << answerOf("<h1>程序出错了</h1>", html, 200) << int(K::Lost) << "the site's error page";
    }
    void itemPages()
    {
        QFETCH(SiteAnswer, answer);
        // The login address is passed in, because an item page may turn out to be the login page
        // in three ways that need it: by a redirect, by the final address or by a form that posts
        // to it.
        const ItemPageVerdict v = ItemPage::judge(answer, QStringLiteral("http://site.test/"));
        QTEST(int(v.kind), "kind");
        QTEST(v.why, "why");
    }

    // What the page after the login form says of the login.
    void loginPages_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("account");
        using K = LoginPageVerdict::Kind;
        // Two signs of a logged-in page: the nickname's element and the link to the ranking. The
        // account comes from the title attribute, so "demo" is expected and not the nickname shown
        // as text. The next row has just one of the signs, which proves nothing.
        const QString markers = QStringLiteral("<span class=\"top-nickname\" title=\"demo\">小鹿</span><a href=\"/rank.html\">试用排行榜</a>");
        QTest::newRow("logged in, naming the account") << markers << int(K::LoggedIn) << "demo";
        QTest::newRow("one marker only") << QStringLiteral("<a>试用排行榜</a>") << int(K::Other) << "";
        QTest::newRow("the login form again") << QStringLiteral("<form method=post><input type=\"password\" name=\"password\"></form>")
                                              << int(K::LoginForm) << "";
        // A password form with a visible text field for a code is a different result from the
        // plain login form: the login was not simply turned down, it wants something that is read
        // from a picture.
        QTest::newRow("the login form with a picture code")
            << QStringLiteral("<form method=post><input type=\"password\"><input type=\"text\" name=\"code\"><img src=\"/verify.png\"></form>")
            << int(K::CodeAsked) << "";
        // The attributes have no quotes here, and the field is known by its name alone, as no
        // picture is on the page.
        QTest::newRow("a captcha field") << QStringLiteral("<form><input type=password><input name=captcha_text></form>") << int(K::CodeAsked) << "";
        // The name "scode" contains "code", but the field is hidden, so there is nothing for a
        // user to type. Treating it as a code would stop logins that need none.
        QTest::newRow("a hidden code is no code") << QStringLiteral("<form><input type=password><input type=hidden name=\"scode\"></form>")
                                                  << int(K::LoginForm) << "";
        // There is no password field and none of the signs of a logged-in page, so the judge makes
        // no claim about the slider and answers Other.
        QTest::newRow("a slider") << QStringLiteral("<h1>安全验证</h1><button name=\"slider\">") << int(K::Other) << "";
        QTest::newRow("the error page") << QStringLiteral("<h1>程序出错了</h1>") << int(K::ErrorPage) << "";
    }
    void loginPages()
    {
        QFETCH(QString, html);
        const LoginPageVerdict v = LoginPage::judge(html);
        QTEST(int(v.kind), "kind");
        QTEST(v.account, "account");
    }

    // What a run counts in a row, and what each count asks of it.
    void ledger_data()
    {
        // Each answer is written as kind, item and words with colons between them. The number
        // after "s" in the steps is the numeric value of a RunEnd, so inserting a value ahead of
        // 8, 9 or 10 in that enum means changing these rows too. The words column is empty where
        // the run does not stop.
        QTest::addColumn<QStringList>("answers");   // kind:item:words
        QTest::addColumn<QString>("steps");         // per answer: w<wait> r(etry) s(top)<end>
        QTest::addColumn<QString>("words");
        // An item's own refusal, even in account words, is no refusal of the account.
        QTest::newRow("applicant cap, then success") << QStringList{"candidate:1:本商品申请人数已达上限", "applied:2:"} << "w0 w0" << "";
        // The second refusal has the same words for a different item, so the words cannot be about
        // either item. That is when a candidate becomes a refusal of the account.
        QTest::newRow("the same account words for two items")
            << QStringList{"candidate:1:今日申请次数已用完", "candidate:2:今日申请次数已用完"} << "w0 s10" << "今日申请次数已用完";
        // The refusal of item 2 in between clears the candidate. Item 3 then counts as a first
        // sighting again, although item 1 had the same words.
        QTest::newRow("account words broken by another refusal")
            << QStringList{"candidate:1:今日申请次数已用完", "item:2:商品不存在", "candidate:3:今日申请次数已用完"} << "w0 w0 w0" << "";
        QTest::newRow("a ban stops at once") << QStringList{"banned:1:您的账号已被限制申请"} << "s10" << "您的账号已被限制申请";
        // A refusal without account words needs three items in a row with the same words before it
        // ends the run. The row after this one shows that a success in between starts the count
        // afresh: the refusal of item 4 is number one again.
        QTest::newRow("three items refused alike") << QStringList{"item:1:不符合条件", "item:2:不符合条件", "item:3:不符合条件"}
                                                   << "w0 w0 s10" << "不符合条件";
        QTest::newRow("three refusals broken by a success")
            << QStringList{"item:1:不符合条件", "item:2:不符合条件", "applied:3:", "item:4:不符合条件"} << "w0 w0 w0 w0" << "";
        // A slow-down waits, and sends the same item again, twice at most.
        QTest::newRow("slow down for one item") << QStringList{"slow:1:频繁", "applied:1:"} << "w2000r w0" << "";
        // The third slow-down for item 1 still waits, for 8000 ms, but no longer asks for a retry:
        // the run goes on to item 2.
        QTest::newRow("slow down three times for one item") << QStringList{"slow:1:频繁", "slow:1:频繁", "slow:1:频繁", "applied:2:"}
                                                            << "w2000r w4000r w8000 w0" << "";
        // Two counts run side by side. The retries start anew with each item, so items 2 and 3 are
        // sent again twice as well. The wait keeps growing across items, so item 2 begins at 16000
        // and not at 2000. The tenth slow-down in a row ends the run.
        QTest::newRow("a slow-down that never ends")
            << QStringList{"slow:1:频繁", "slow:1:频繁", "slow:1:频繁", "slow:2:频繁", "slow:2:频繁", "slow:2:频繁",
                           "slow:3:频繁", "slow:3:频繁", "slow:3:频繁", "slow:4:频繁"}
            << "w2000r w4000r w8000 w16000r w32000r w60000 w60000r w60000r w60000 s9" << "频繁";
        // Failures and answers that never came count alike towards a failing site.
        QTest::newRow("ten without an answer")
            << QStringList{"failed:1:HTTP 500", "unknown:2:", "failed:3:HTTP 500", "failed:4:HTTP 500", "failed:5:HTTP 500",
                           "failed:6:HTTP 500", "failed:7:HTTP 500", "failed:8:HTTP 500", "failed:9:HTTP 500", "failed:10:HTTP 502"}
            << "w0 w0 w2000 w4000 w8000 w16000 w32000 w60000 w60000 s8" << "HTTP 502";
        // A refusal is an answer too: the site works. After item 3 the failure of item 4 is the
        // first of a new count and waits nothing; as a third in a row it would have waited 2000
        // ms.
        QTest::newRow("an answer starts the count again") << QStringList{"failed:1:x", "failed:2:x", "item:3:y", "failed:4:x"}
                                                          << "w0 w0 w0 w0" << "";
    }
    void ledger()
    {
        QFETCH(QStringList, answers);
        // The names the rows may use. A name that is not in this table would quietly give the
        // enum's zero value, so a new kind in a row has to be entered here first.
        const QHash<QString, Kind> kinds = {{"applied", Kind::Applied}, {"item", Kind::RefusedItem},
                                            {"candidate", Kind::AccountCandidate}, {"banned", Kind::AccountBanned},
                                            {"slow", Kind::SlowDown}, {"failed", Kind::Failed}, {"unknown", Kind::Unknown}};
        RunLedger ledger;
        QStringList steps;
        QString words;
        for (const QString& a : answers) {
            // Empty pieces are kept, so "applied:2:" still has a third field, the empty words. A
            // colon inside the words would cut them off.
            const QStringList f = a.split(QLatin1Char(':'));
            const LedgerStep step = ledger.answered({kinds.value(f.at(0)), f.at(2)}, f.at(1));
            // After a stop nothing more is asked of the ledger, just as a run would end there.
            // Rows that stop therefore list no step after the one starting with "s".
            if (step.stop != RunEnd::None) {
                steps << QStringLiteral("s%1").arg(int(step.stop));
                words = step.words;
                break;
            }
            steps << QStringLiteral("w%1%2").arg(step.waitMs).arg(step.retry ? QStringLiteral("r") : QString());
        }
        QTEST(steps.join(QLatin1Char(' ')), "steps");
        QTEST(words, "words");
    }

    // List pages wait from the first that did not come; item pages from the third; both give up at ten.
    void pageLedger()
    {
        RunLedger ledger;
        QList<int> waits;
        LedgerStep step;
        for (int i = 0; i < 10; ++i) {
            // The same reason is given each time. The tenth call is the one that gives up, so its
            // wait is 0 and the reason of that last loss becomes the words of the stop.
            step = ledger.listLost(QStringLiteral("HTTP 502"));
            waits << step.waitMs;
        }
        QCOMPARE(waits, (QList<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000, 0}));
        QCOMPARE(step.stop, RunEnd::SiteFailing);
        QCOMPARE(step.words, QStringLiteral("HTTP 502"));
        // One list page that comes clears the count, and the next loss waits the first 2000 ms
        // again.
        ledger.listRead();
        QCOMPARE(ledger.listLost(QStringLiteral("x")).waitMs, 2000);
        waits.clear();
        // The list page lost just before does not count here: the first two item pages still wait
        // nothing. The ledger keeps one count for list pages and another for item pages.
        for (int i = 0; i < 4; ++i)
            waits << ledger.itemLost(QStringLiteral("x")).waitMs;
        QCOMPARE(waits, (QList<int>{0, 0, 2000, 4000}));
        ledger.itemPageCame();
        QCOMPARE(ledger.itemLost(QStringLiteral("x")).waitMs, 0);
        // Five whole pages without details in a row; a readable one breaks the row, and so
        // does a page that did not come.
        for (int i = 0; i < 4; ++i)
            QVERIFY(!ledger.unreadable());
        // Four, a break, four, another break, then five: only the thirteenth call may answer true.
        // If either break failed to clear the count, the first call after it would already be the
        // fifth and fail the check.
        ledger.readable();
        for (int i = 0; i < 4; ++i)
            QVERIFY(!ledger.unreadable());
        ledger.itemLost(QStringLiteral("x"));
        for (int i = 0; i < 4; ++i)
            QVERIFY(!ledger.unreadable());
        QVERIFY(ledger.unreadable());
    }

    void charsets_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");
        const QString words = QStringLiteral("<p>请先登录</p>");
        // The same words in GBK bytes. Read as UTF-8 they would not give the expected text, so a
        // row passes only if the right charset was chosen. The order these rows fix is: byte-order
        // mark, header, meta element, then UTF-8.
        const QByteArray gbk = QStringEncoder("GBK").encode(words);
        QTest::newRow("UTF-8 by default") << words.toUtf8() << QByteArray("text/html") << words;
        QTest::newRow("GBK by the header") << gbk << QByteArray("text/html; charset=GBK") << words;
        QTest::newRow("GBK by <meta>") << QByteArray("<meta charset=\"gbk\">") + gbk << QByteArray("text/html")
                                       << QStringLiteral("<meta charset=\"gbk\">") + words;
        // The page calls itself UTF-8 while the header names gb2312, and the header wins. The meta
        // element stays in the text as it was; decoding does not rewrite it.
        QTest::newRow("the header before <meta>") << QByteArray("<meta charset=\"utf-8\">") + gbk
                                                  << QByteArray("text/html;charset=gb2312")
                                                  << QStringLiteral("<meta charset=\"utf-8\">") + words;
        // The header says GBK, but the mark proves UTF-8. The mark itself must not turn up in the
        // text.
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
        // This login address has a path and a parameter of its own. A relative action is resolved
        // against it, so "login.aspx?m=1" stands for the same file in /member/.
        const QString login = QStringLiteral("http://site.test/member/login.aspx?m=1");
        QVERIFY(SiteAddress::holdsLoginForm(QStringLiteral("<form method=post action=\"login.aspx?m=1\">"), login));
        // A "./" in the path and a fragment make no difference to where a form is sent, so both
        // are ignored.
        QVERIFY(SiteAddress::holdsLoginForm(QStringLiteral("<form method=post action=\"/member/./login.aspx?m=1#top\">"), login));
        // In HTML the "&" of an action is written as an entity. It has to be turned back before
        // the parameters are compared, or m=1 and the added return address could not be told
        // apart.
        QVERIFY(SiteAddress::holdsLoginForm(QStringLiteral("<form method=post action=\"login.aspx?m=1&amp;ReturnUrl=%2F\">"), login));
        // Added parameters are allowed, but those of the login address must be there with their
        // values. Another value for m, no m at all, or the site's root are other addresses.
        QVERIFY(!SiteAddress::holdsLoginForm(QStringLiteral("<form method=post action=\"login.aspx?m=2\">"), login));
        QVERIFY(!SiteAddress::holdsLoginForm(QStringLiteral("<form method=post action=\"login.aspx\">"), login));
        QVERIFY(!SiteAddress::holdsLoginForm(QStringLiteral("<form method=post action=\"/\">"), login));
    }

    void backoff()
    {
        Backoff b;
        QList<int> waits;
        // The bound of 12 ends the loop should givenUp() never turn true. With the default steps
        // the tenth failure gives up, so ten waits are collected and the last is 0.
        for (int i = 0; i < 12 && !b.givenUp(); ++i)
            waits << b.failed();
        QCOMPARE(waits, (QList<int>{0, 0, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 0}));
        QVERIFY(b.givenUp());
        QCOMPARE(b.inARow(), 10);

        // An answer starts the count again.
        Backoff c;
        c.failed();
        c.failed();
        // Two failures came before the answer. If it did not clear them, the next failure would be
        // the third and wait 2000 ms at once, instead of after two free ones.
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

        // A site that asks to slow down is waited for from its first word on.
        Backoff slow(2000, 60000, 1);
        waits.clear();
        while (!slow.givenUp())
            waits << slow.failed();
        QCOMPARE(waits, (QList<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000, 60000, 0}));
    }

    void pacer()
    {
        // A pause of 0 means no wait at all, even directly after an answer.
        Pacer none(0);
        none.answered();
        QCOMPARE(none.waitBefore(), 0);
        Pacer first(5000);
        QCOMPARE(first.waitBefore(), 0);   // nothing sent yet
        first.answered();
        // The pause runs from the last answer, and waitBefore() returns what is left of it. A
        // little time has passed since answered(), so the check takes a range: at most the full
        // 5000 ms, and up to a second less for a slow machine.
        const int left = first.waitBefore();
        QVERIFY2(left > 4000 && left <= 5000, qPrintable(QString::number(left)));
    }

    void aTestTakesTheWaits()
    {
        // The return value is the time the caller still has to wait itself. With no hook set that
        // is all of it.
        QCOMPARE(AppClock::spend(60000), 60000);
        QList<int> taken;
        // The hook takes the wait over, so nothing is left for the caller and the test need not
        // sleep. A wait of 0 is not passed to the hook: only the 60000 is found in the list.
        AppClock::setWaitForTesting([&taken](int ms) { taken << ms; });
        QCOMPARE(AppClock::spend(60000), 0);
        QCOMPARE(AppClock::spend(0), 0);
        // The hook is shared by the whole process and refers to a local list. Left in place, it
        // would write to a list that no longer exists.
        AppClock::setWaitForTesting({});
        QCOMPARE(taken, QList<int>{60000});
    }

    void summaryLine()
    {
        // The last three counts are left at 0 here. The line for programs prints them all the
        // same, so that its fields stay fixed, while the text for people leaves out the unread
        // pages.
        RunSummary s;
        s.applied = 12;
        s.already = 3;
        s.refused = 4;
        s.failed = 1;
        s.filtered = 40;
        s.unreadable = 2;
        s.skipped = 7;
        QCOMPARE(s.line(), QStringLiteral("summary: applied=12 already=3 refused=4 failed=1 filtered=40 unreadable=2 skipped=7 "
                                          "wouldapply=0 lostpages=0 lostitems=0"));
        QCOMPARE(s.text(), QStringLiteral("申请成功12 已申请3 拒绝4 失败1 过滤40 无法读取2 跳过7"));
        s.wouldApply = 5;
        s.lostPages = 1;
        s.lostItems = 6;
        QCOMPARE(s.line(), QStringLiteral("summary: applied=12 already=3 refused=4 failed=1 filtered=40 unreadable=2 skipped=7 "
                                          "wouldapply=5 lostpages=1 lostitems=6"));
        // The unread pages now appear because they are no longer 0. The 5 under wouldapply is in
        // the line only; the text does not mention it.
        QCOMPARE(s.text(), QStringLiteral("申请成功12 已申请3 拒绝4 失败1 过滤40 无法读取2 跳过7 未读列表页1 未读商品页6"));
    }

    void history()
    {
        TestEnv env;
        QVERIFY(Database::open());
        QSqlDatabase db = Database::handle();
        const QDate day(2026, 3, 14);
        QVERIFY(History::record(db, QStringLiteral("ann"), QStringLiteral("101"), day).done());
        QVERIFY(History::record(db, QStringLiteral("ann"), QStringLiteral("102"), day).done());
        QVERIFY(History::record(db, QStringLiteral("ann"), QStringLiteral("101"), day).done());   // one row per item and account
        QVERIFY(History::record(db, QStringLiteral("bob"), QStringLiteral("101"), day).done());
        QVERIFY(History::record(db, QStringLiteral("ann"), QStringLiteral("103"), day.addDays(1)).done());

        QSet<QString> ids;
        // The same set is used for each of these calls. The checks after them hold only because
        // recordedIds() replaces what is in the set instead of adding to it.
        QVERIFY(History::recordedIds(db, QStringLiteral("ann"), &ids).done());
        QCOMPARE(ids, (QSet<QString>{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")}));
        QVERIFY(History::recordedIds(db, QStringLiteral("bob"), &ids).done());
        QCOMPARE(ids, QSet<QString>{QStringLiteral("101")});
        // A quote and two dashes are ordinary characters of an account name. The query finds
        // nobody by that name, and neither fails nor matches the account without them.
        QVERIFY(History::recordedIds(db, QStringLiteral("ann'--"), &ids).done());
        QCOMPARE(ids, QSet<QString>());
        bool recorded = false;
        QVERIFY(History::isRecorded(db, QStringLiteral("bob"), QStringLiteral("101"), &recorded).done());
        QVERIFY(recorded);
        // The flag is true from the call before, so this also shows that a "not recorded" is
        // written to it and not just left out.
        QVERIFY(History::isRecorded(db, QStringLiteral("bob"), QStringLiteral("102"), &recorded).done());
        QVERIFY(!recorded);

        QSqlQuery rows(db);
        QVERIFY(rows.exec(QStringLiteral("select msucess,muser,mdate from tbSucess order by mid")));
        QStringList seen;
        while (rows.next())
            seen << QStringLiteral("%1 %2 %3").arg(rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString());
        // Five calls were made, but there are four rows: the second record of item 101 for the
        // same account succeeded without adding one. Dates are stored as text with year, month and
        // day.
        QCOMPARE(seen, (QStringList{"101 ann 2026-03-14", "102 ann 2026-03-14", "101 bob 2026-03-14", "103 ann 2026-03-15"}));

        // "清空缓存" empties the table: everything may be applied for again.
        QVERIFY(Database::clearTable(QStringLiteral("tbSucess")));
        QVERIFY(History::recordedIds(db, QStringLiteral("ann"), &ids).done());
        QCOMPARE(ids, QSet<QString>());
        // The handles share one connection, so this closes it for every function that is given db
        // afterwards.
        db.close();
        // Without a database nothing is recorded, and the run is told it can't read the history.
        int count = 0;
        // Each of the three calls reports Failed through its result, so a caller must look at the
        // outcome before it uses the ids or the count.
        QCOMPARE(History::record(db, QStringLiteral("ann"), QStringLiteral("1"), day).outcome, History::Result::Failed);
        QCOMPARE(History::recordedIds(db, QStringLiteral("ann"), &ids).outcome, History::Result::Failed);
        const History::Result closed = History::countOn(db, QStringLiteral("ann"), day, &count);
        QCOMPARE(closed.outcome, History::Result::Failed);
        QVERIFY(closed.error.contains(QStringLiteral("not open")));
    }

    // Today's count: places taken before applications, kept only for what the site accepted.
    void dailyCount()
    {
        TestEnv env;
        QVERIFY(Database::open());
        QSqlDatabase db = Database::handle();
        const QString ann = QStringLiteral("ann");
        // The date is changed further down, and the clock hook then refers to this variable, so it
        // has to outlive the hook.
        auto day = QDate(2026, 3, 14);
        History::Slot first, second, third, more;
        QVERIFY(History::takeSlot(db, ann, QStringLiteral("1"), 3, day, &first).done());
        QVERIFY(History::takeSlot(db, ann, QStringLiteral("2"), 3, day, &second).done());
        QVERIFY(History::takeSlot(db, ann, QStringLiteral("3"), 3, day, &third).done());
        QCOMPARE(first.outcome, History::Slot::Taken);
        QCOMPARE(third.outcome, History::Slot::Taken);
        // Three places are out: a fourth waits for one of them to come back.
        QVERIFY(History::takeSlot(db, ann, QStringLiteral("4"), 3, day, &more).done());
        QCOMPARE(more.outcome, History::Slot::LimitReached);
        QVERIFY(History::takeSlot(db, QStringLiteral("bob"), QStringLiteral("4"), 3, day, &more).done());
        QCOMPARE(more.outcome, History::Slot::Taken);
        // The three places end in three ways, and just one is kept: the count goes from three
        // places out to 1. The history gets items 1 and 2, since an item already applied for must
        // not be sent again either.
        QVERIFY(History::recordAccepted(db, first, ann, QStringLiteral("1"), day).done());
        QVERIFY(History::recordAlready(db, second, ann, QStringLiteral("2"), day).done());   // "已申请" counts not
        QVERIFY(History::releaseSlot(db, third).done());                                     // nor does a refusal
        // Starting from -1 shows that the call wrote the count; a 0 could have been left over.
        int count = -1;
        QVERIFY(History::countOn(db, ann, day, &count).done());
        QCOMPARE(count, 1);
        QSet<QString> ids;
        QVERIFY(History::recordedIds(db, ann, &ids).done());
        QCOMPARE(ids, (QSet<QString>{QStringLiteral("1"), QStringLiteral("2")}));
        // Clearing the history leaves today's count as it is.
        QVERIFY(Database::clearTable(QStringLiteral("tbSucess")));
        QVERIFY(History::countOn(db, ann, day, &count).done());
        QCOMPARE(count, 1);
        // A new day counts from nothing; the places of earlier days stay a week.
        day = day.addDays(1);
        QVERIFY(History::countOn(db, ann, day, &count).done());
        QCOMPARE(count, 0);
        // With a limit of 1 the place for item 5 is the only one of the new day. Yesterday's
        // accepted application does not use it up, and item 6 is turned away until a limit of 0
        // lifts the restriction.
        QVERIFY(History::takeSlot(db, ann, QStringLiteral("5"), 1, day, &more).done());
        QCOMPARE(more.outcome, History::Slot::Taken);
        QVERIFY(History::takeSlot(db, ann, QStringLiteral("6"), 1, day, &more).done());
        QCOMPARE(more.outcome, History::Slot::LimitReached);
        QVERIFY(History::takeSlot(db, ann, QStringLiteral("6"), 0, day, &more).done());   // no limit
        QCOMPARE(more.outcome, History::Slot::Taken);
        // The clock stands at the last second of the new day while old results are purged. The
        // count of the day before must still be 1 afterwards, so the purge may not drop places as
        // soon as their day is over.
        AppClock::setNowForTesting([&day] { return QDateTime(day, QTime(23, 59, 59)); });
        QVERIFY(Database::purgeResults());
        AppClock::setNowForTesting({});
        QVERIFY(History::countOn(db, ann, day.addDays(-1), &count).done());
        QCOMPARE(count, 1);
    }

    // A place is taken in one step with what allows it: the item is not in the account's
    // history (unless asked again), no run that still goes is sending it, and fewer than the
    // limit are out for the day, counting what the site accepted, what got no answer and what
    // is out now. A place whose run has ended without its answer holds the item no longer:
    // it stays counted, as lost.
    void takingAPlace_data()
    {
        QTest::addColumn<QStringList>("before");   // rows of tbQuota (account|item|day offset|state|owner) or history (h:account|item)
        QTest::addColumn<bool>("reapply");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("after");    // tbQuota: account|item|day offset|state
        // The outcomes are plain enumerators of Slot. Taken as ints they fit the column and can be
        // compared with int(slot.outcome).
        const int taken = History::Slot::Taken, limit = History::Slot::LimitReached, recorded = History::Slot::Recorded,
                  reserved = History::Slot::Reserved;
        QTest::newRow("a new item") << QStringList{} << false << 3 << taken << QStringList{"ann|9|0|slot"};
        QTest::newRow("in the history") << QStringList{"h:ann|9"} << false << 3 << recorded << QStringList{};
        QTest::newRow("in the history, asked again") << QStringList{"h:ann|9"} << true << 3 << taken << QStringList{"ann|9|0|slot"};
        QTest::newRow("in another account's history") << QStringList{"h:bob|9"} << false << 3 << taken << QStringList{"ann|9|0|slot"};
        QTest::newRow("out with a run that goes") << QStringList{"ann|9|0|slot|running"} << false << 0 << reserved
                                                  << QStringList{"ann|9|0|slot"};
        QTest::newRow("out with a run that goes, asked again") << QStringList{"ann|9|0|slot|running"} << true << 0 << reserved
                                                               << QStringList{"ann|9|0|slot"};
        // Whether a process on another machine still runs cannot be checked from here, so its
        // place goes on holding the item. Giving the item out could send the same application
        // twice.
        QTest::newRow("out with a run of another machine") << QStringList{"ann|9|0|slot|other machine"} << false << 0 << reserved
                                                           << QStringList{"ann|9|0|slot"};
        QTest::newRow("out with another account's run") << QStringList{"bob|9|0|slot|running"} << false << 0 << taken
                                                        << QStringList{"bob|9|0|slot", "ann|9|0|slot"};
        QTest::newRow("left by a killed run") << QStringList{"ann|9|0|slot|killed"} << false << 0 << taken
                                              << QStringList{"ann|9|0|lost", "ann|9|0|slot"};
        // The limit is 1 and the left place turns into a lost one, but it belongs to the day
        // before. Today's count is therefore 0, and the place is granted.
        QTest::newRow("left yesterday by a killed run") << QStringList{"ann|9|-1|slot|killed"} << false << 1 << taken
                                                        << QStringList{"ann|9|-1|lost", "ann|9|0|slot"};
        // A place with this process's own identity does not reserve the item: it is taken as left
        // over from an earlier run in the same process.
        QTest::newRow("left by an earlier run of this process") << QStringList{"ann|9|0|slot|self"} << false << 0 << taken
                                                                << QStringList{"ann|9|0|lost", "ann|9|0|slot"};
        // With no owner written down, nobody can be shown to be still sending the item, so the
        // place is treated like that of a killed run.
        QTest::newRow("left by an older version") << QStringList{"ann|9|0|slot|"} << false << 0 << taken
                                                  << QStringList{"ann|9|0|lost", "ann|9|0|slot"};
        // One accepted, one lost and one still out make three, which is the limit. If any of the
        // three states were not counted, a fourth application could go out.
        QTest::newRow("the limit: accepted, lost and out") << QStringList{"ann|1|0|申请成功|", "ann|2|0|lost|", "ann|3|0|slot|running"}
                                                           << false << 3 << limit
                                                           << QStringList{"ann|1|0|申请成功", "ann|2|0|lost", "ann|3|0|slot"};
        // The left place becomes lost and still counts: 1 accepted and 1 lost reach the limit of
        // 2. The change to lost is kept although no new place is granted.
        QTest::newRow("the limit: a place left by a killed run counts")
            << QStringList{"ann|1|0|申请成功|", "ann|9|0|slot|killed"} << false << 2 << limit
            << QStringList{"ann|1|0|申请成功", "ann|9|0|lost"};
        QTest::newRow("the limit: other days and accounts count not")
            << QStringList{"ann|1|-1|申请成功|", "ann|2|1|申请成功|", "bob|3|0|申请成功|"} << false << 1 << taken
            << QStringList{"ann|1|-1|申请成功", "ann|2|1|申请成功", "bob|3|0|申请成功", "ann|9|0|slot"};
        // The limit of 1 is used up as well, but the history is asked first, so the outcome is
        // Recorded and not LimitReached. A caller can then skip the item instead of ending the
        // day.
        QTest::newRow("the limit: an item in the history takes nothing") << QStringList{"ann|1|0|申请成功|", "h:ann|9"} << false << 1
                                                                         << recorded << QStringList{"ann|1|0|申请成功"};
    }
    void takingAPlace()
    {
        QFETCH(QStringList, before);
        QFETCH(bool, reapply);
        QFETCH(int, limit);
        QFETCH(int, outcome);
        QFETCH(QStringList, after);
        TestEnv env;
        QVERIFY(Database::open());
        QSqlDatabase db = Database::handle();
        const QDate day(2026, 3, 14);
        // Two real processes serve as owners, because whether an owner still runs is a question to
        // the system. The test needs a program called sleep on the path.
        QProcess running, killed;
        for (QProcess* p : {&running, &killed}) {
            p->start(QStringLiteral("sleep"), {QStringLiteral("60")});
            QVERIFY(p->waitForStarted());
        }
        // The identity has to be read before the kill, as a finished QProcess no longer has a
        // process id. Waiting for the end then makes sure that the process is really gone when
        // takeSlot() looks for it.
        const QString killedOwner = ProcessIdentity::of(killed.processId());
        killed.kill();
        QVERIFY(killed.waitForFinished());
        const QHash<QString, QString> owners = {{QStringLiteral("running"), ProcessIdentity::of(running.processId())},
                                                {QStringLiteral("killed"), killedOwner},
                                                {QStringLiteral("self"), ProcessIdentity::self()},
                                                {QStringLiteral("other machine"), QStringLiteral("another-machine 1 1 1")}};
        for (const QString& row : std::as_const(before)) {
            QSqlQuery q(db);
            if (row.startsWith(QLatin1String("h:"))) {
                const QStringList f = row.mid(2).split(QLatin1Char('|'));
                // History entries are dated 30 days back, so the rows with "h:" also show that an
                // item stays recorded regardless of the day it was applied for.
                QVERIFY(History::record(db, f.at(0), f.at(1), day.addDays(-30)).done());
                continue;
            }
            const QStringList f = row.split(QLatin1Char('|'));
            q.prepare(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate,mowner) values(?,?,?,?,?)"));
            q.addBindValue(f.at(0));
            q.addBindValue(f.at(1));
            q.addBindValue(day.addDays(f.at(2).toInt()).toString(QStringLiteral("yyyy-MM-dd")));
            q.addBindValue(f.at(3));
            // Names from the table are replaced by real identities. Any other text is stored as it
            // stands, which is how the empty owner gets into the database.
            q.addBindValue(owners.value(f.at(4), f.at(4)));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        History::Slot slot;
        QVERIFY(History::takeSlot(db, QStringLiteral("ann"), QStringLiteral("9"), limit, day, &slot, reapply).done());
        QCOMPARE(int(slot.outcome), outcome);
        // A slot has a valid id only when a place was taken. The loop below relies on it: the id
        // of a refused slot matches no row.
        QCOMPARE(slot.id >= 0, outcome == History::Slot::Taken);
        QSqlQuery rows(db);
        QVERIFY(rows.exec(QStringLiteral("select muser,msucess,mdate,mstate,mowner,mid from tbQuota order by mid")));
        QStringList seen;
        while (rows.next()) {
            // The date is turned back into an offset from the test day, so that the rows before
            // and after are written in the same way.
            seen << QStringLiteral("%1|%2|%3|%4")
                        .arg(rows.value(0).toString(), rows.value(1).toString())
                        .arg(day.daysTo(QDate::fromString(rows.value(2).toString(), QStringLiteral("yyyy-MM-dd"))))
                        .arg(rows.value(3).toString());
            // The new place names this process, so that a later start can tell it was left.
            if (rows.value(5).toLongLong() == slot.id)
                QCOMPARE(rows.value(4).toString(), ProcessIdentity::self());
        }
        QCOMPARE(seen, after);
        // The process is ended here instead of running out its 60 seconds. If a check above fails,
        // the function returns early and the destructor of QProcess ends it.
        running.kill();
        running.waitForFinished();
    }

    // What a place becomes when its application is done with: counted and recorded when the
    // site accepted, given back and recorded for "已申请", given back for a refusal, counted
    // and not recorded when no answer came (lost: the next run sends it again). None of them
    // holds the item afterwards.
    void settlingAPlace_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("counted");   // tbQuota states after
        QTest::addColumn<bool>("recorded");
        QTest::newRow("accepted") << "accepted" << QStringList{"申请成功"} << true;
        QTest::newRow("already") << "already" << QStringList{} << true;
        QTest::newRow("refused") << "released" << QStringList{} << false;
        QTest::newRow("no answer") << "lost" << QStringList{"lost"} << false;
    }
    void settlingAPlace()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, counted);
        QFETCH(bool, recorded);
        TestEnv env;
        QVERIFY(Database::open());
        QSqlDatabase db = Database::handle();
        const QString ann = QStringLiteral("ann"), item = QStringLiteral("9");
        const QDate day(2026, 3, 14);
        History::Slot slot;
        QVERIFY(History::takeSlot(db, ann, item, 0, day, &slot).done());
        QCOMPARE(slot.outcome, History::Slot::Taken);
        History::Result r;
        // The word in the row picks the call that settles the place. Anything but the first three
        // goes to recordLost(), so a new way to settle a place needs its own branch.
        if (how == QLatin1String("accepted"))
            r = History::recordAccepted(db, slot, ann, item, day);
        else if (how == QLatin1String("already"))
            r = History::recordAlready(db, slot, ann, item, day);
        else if (how == QLatin1String("released"))
            r = History::releaseSlot(db, slot);
        else
            r = History::recordLost(db, slot);
        QVERIFY(r.done());
        // An empty list means that the row is gone from the table and not just marked: a place
        // given back leaves no trace in the day's count.
        QSqlQuery rows(db);
        QVERIFY(rows.exec(QStringLiteral("select mstate from tbQuota order by mid")));
        QStringList states;
        while (rows.next())
            states << rows.value(0).toString();
        QCOMPARE(states, counted);
        bool inHistory = false;
        QVERIFY(History::isRecorded(db, ann, item, &inHistory).done());
        QCOMPARE(inHistory, recorded);
        History::Slot again;
        QVERIFY(History::takeSlot(db, ann, item, 0, day, &again).done());
        // Asked for the same item on the same day, the history alone decides. None of the four
        // ways may answer Reserved, which is what a place still out with a running process would
        // give.
        QCOMPARE(again.outcome, recorded ? History::Slot::Recorded : History::Slot::Taken);
    }

    // A write that fails says so: nothing half done, and the reason names the file. Another
    // program's lock is no failure: the run's connection says it is busy, at once.
    void failedWritesAreSaid()
    {
        TestEnv env;
        QVERIFY(Database::open());
        QSqlDatabase db = Database::handle();
        QSqlQuery trigger(db);
        // The trigger makes each insert into the history fail with SQLite's words for a full disk.
        // The table of places is not touched by it, so takeSlot() still works and the failure
        // comes in the middle of recordAccepted().
        QVERIFY(trigger.exec(QStringLiteral("create trigger full before insert on tbSucess begin "
                                            "select raise(abort, 'database or disk is full'); end")));
        const QString ann = QStringLiteral("ann");
        const QDate today = AppClock::today();
        History::Slot slot;
        QVERIFY(History::takeSlot(db, ann, QStringLiteral("1"), 5, today, &slot).done());
        QCOMPARE(slot.outcome, History::Slot::Taken);
        const History::Result full = History::recordAccepted(db, slot, ann, QStringLiteral("1"), today);
        QCOMPARE(full.outcome, History::Result::Failed);
        QVERIFY2(full.error.contains(QStringLiteral("database or disk is full")), qPrintable(full.error));
        // The reason has to name the database file as well as the error, so that a user knows
        // which file or disk to look at.
        QVERIFY(full.error.contains(db.databaseName()));
        QCOMPARE(History::record(db, ann, QStringLiteral("2"), today).outcome, History::Result::Failed);
        QSet<QString> ids;
        QVERIFY(History::recordedIds(db, ann, &ids).done());
        QCOMPARE(ids, QSet<QString>());
        // The place stays taken: the site may have accepted, so it counts against the limit.
        int count = 0;
        QVERIFY(History::countOn(db, ann, today, &count).done());
        QCOMPARE(count, 1);

        // SQLite takes the write lock with the first write and not with the start of the
        // transaction, so the insert two lines down is needed to make the file busy. Its row is
        // never committed.
        QVERIFY(db.transaction());
        QSqlQuery hold(db);
        QVERIFY(hold.exec(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate) values('x','y','z','slot')")));
        QElapsedTimer took;
        took.start();
        // This goes through the run's connection, a different one from db. On db itself the call
        // would be part of the open transaction and would meet no lock.
        const History::Result busy = History::takeSlot(Database::forRun(), ann, QStringLiteral("3"), 5, today, &slot);
        QCOMPARE(busy.outcome, History::Result::Busy);
        QVERIFY2(took.elapsed() < 1000, "the run's connection never waits for the lock");
        QVERIFY(db.rollback());
        // After the rollback the same call succeeds, so being busy left nothing behind that would
        // have to be repaired.
        QVERIFY(History::takeSlot(Database::forRun(), ann, QStringLiteral("3"), 5, today, &slot).done());
    }

    // The run's connection keeps its statements from item to item: between two of its calls
    // another connection (the window, another process) writes, and the run reads what it
    // wrote, holds no read that would keep the file as it was, and takes up its statements
    // again after the file was busy.
    void keptStatements()
    {
        TestEnv env;
        QVERIFY(Database::open());
        QSqlDatabase other = Database::handle();
        const History::Connection run(Database::forRun(), true);
        const QString ann = QStringLiteral("ann");
        const QDate day(2026, 3, 14);
        // A call that did not get through is returned as a negative number, -1 minus its outcome,
        // so that it cannot be mistaken for one of the slot outcomes. One comparison then covers
        // both.
        auto take = [&](const QString& item, int limit) {
            History::Slot slot;
            const History::Result r = History::takeSlot(run, ann, item, limit, day, &slot);
            return r.done() ? int(slot.outcome) : -1 - int(r.outcome);
        };
        History::Slot first;
        QVERIFY(History::takeSlot(run, ann, QStringLiteral("1"), 5, day, &first).done());
        QCOMPARE(first.outcome, History::Slot::Taken);
        int count = -1;
        QVERIFY(History::countOn(run, ann, day, &count).done());
        QCOMPARE(count, 1);

        // These writes come from the other connection after the run has used its statements once.
        // Item 2 is now in the history, and item 3 is out with a machine that cannot be checked. A
        // run reading an old state would grant both.
        QVERIFY(History::record(other, ann, QStringLiteral("2"), day).done());
        QSqlQuery write(other);
        QVERIFY(write.exec(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate,mowner) "
                                          "values('ann','3','2026-03-14','slot','another-machine 1 1 1')")));
        QCOMPARE(take(QStringLiteral("2"), 5), int(History::Slot::Recorded));
        QCOMPARE(take(QStringLiteral("3"), 5), int(History::Slot::Reserved));
        QVERIFY(History::countOn(run, ann, day, &count).done());
        // Item 1's place and the one the other connection put in for item 3. With a limit of 2,
        // item 4 is then refused because of a row the run did not write itself.
        QCOMPARE(count, 2);
        QCOMPARE(take(QStringLiteral("4"), 2), int(History::Slot::LimitReached));

        // Nothing the run read stays open: another connection's checkpoint copies the whole log.
        QVERIFY(write.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) && write.next());
        QCOMPARE(write.value(0).toInt(), 0);
        QCOMPARE(write.value(2).toInt(), write.value(1).toInt());

        QVERIFY(History::recordAccepted(run, first, ann, QStringLiteral("1"), day).done());
        QVERIFY(write.exec(QStringLiteral("select mstate from tbQuota where mid=%1").arg(first.id)) && write.next());
        QCOMPARE(write.value(0).toString(), QStringLiteral("申请成功"));
        bool recorded = false;
        QVERIFY(History::isRecorded(other, ann, QStringLiteral("1"), &recorded).done());
        QVERIFY(recorded);

        // Busy while another connection writes, then taken with the same statements.
        QVERIFY(other.transaction());
        QVERIFY(write.exec(QStringLiteral("insert into tbQuota(muser,msucess,mdate,mstate) values('x','y','z','lost')")));
        // The open write makes the run's call come back busy. Item 5 can be taken straight after
        // the rollback, so the kept statement was left in a state in which it can run again.
        QCOMPARE(take(QStringLiteral("5"), 0), -1 - int(History::Result::Busy));
        QVERIFY(other.rollback());
        QCOMPARE(take(QStringLiteral("5"), 0), int(History::Slot::Taken));
        QVERIFY(History::countOn(other, ann, day, &count).done());
        // Items 1, 3 and 5: accepted, out and out. Item 2 was only in the history, item 4 was
        // refused, and the row of the open transaction was rolled back.
        QCOMPARE(count, 3);
    }

    void csvRows()
    {
        TrialItem item;
        item.id = QStringLiteral("7");
        // The comma and the quotes are the point of this name. A field that has either is put in
        // quotes and each quote inside is doubled, or a reader would split the row in the wrong
        // place.
        item.name = QStringLiteral("运动袜, \"加厚\"");
        item.thumbnail = QStringLiteral("http://t/7.png");
        item.value = QStringLiteral("128.00");
        item.refund = QStringLiteral("5.00");
        item.copies = QStringLiteral("20");
        // A null string must give an empty field between its commas, not a missing one, so that
        // the later columns stay in place.
        item.applicants = QString();
        item.status = QStringLiteral("申请成功");
        item.link = QStringLiteral("http://t/7.html");
        QCOMPARE(ResultRows::csv({ResultRows::fieldsOf(item, QStringLiteral("ann"))}),
                 QStringLiteral("id,name,thumbnail,value,refund,copies,applicants,status,user,link\r\n"
                                "7,\"运动袜, \"\"加厚\"\"\",http://t/7.png,128.00,5.00,20,,申请成功,ann,http://t/7.html\r\n"));
    }
};

// This main sets up an application object without a window system, so the tests also run where
// there is no display.
QTEST_GUILESS_MAIN(TestRunPolicy)
#include "test_runpolicy.moc"
