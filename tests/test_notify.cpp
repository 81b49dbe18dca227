// How the end of a run reaches the user: the text, and the call to the web address of their
// choice, against a receiver on loopback (POST of JSON, GET with placeholders, a receiver that
// fails or stalls, addresses that are no web address).
#include "core/base/logging.h"
#include "core/net/netlimits.h"
#include "core/net/webnotifier.h"
#include "core/run/runreport.h"
#include "core/text/plaintext.h"
#include "tests/support/pushreceiver.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QEventLoop>
#include <QtTest>

namespace {
// The notifier waited for, as the headless program waits before its summary.
QString sendAndWait(const QString& url, const Notice& notice)
{
    WebNotifier notifier;
    QString detail;
    QEventLoop loop;
    QObject::connect(&notifier, &WebNotifier::done, &loop, [&](const QString& d) {
        detail = d;
        loop.quit();
    });
    notifier.send(url, notice);
    loop.exec();
    return detail;
}
}

class TestNotify : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test and each data row, even when a failed check returned early, so the 300
    // ms limit some tests set can't reach the next one.
    void cleanup() { NetLimits::setForTesting(NetLimits::Limits()); }

    // What a person reads: the reason first where the run stopped or never began, then the
    // counts with the skipped and the filtered; a run that simply ended keeps its caller's
    // words last. Plain text throughout, whatever the site's words hold.
    void reportLine_data()
    {
        QTest::addColumn<int>("end");           // RunEnd
        QTest::addColumn<int>("applied");
        QTest::addColumn<QString>("runWords");  // the run's own words of its end
        QTest::addColumn<QString>("given");     // the caller's words of an end the run reached by itself
        QTest::addColumn<QString>("line");
        const QString rest = QStringLiteral("已申请3 拒绝1 失败0 跳过182 过滤13");
        QTest::newRow("walked") << int(RunEnd::Walked) << 42 << "" << "采集完所有商品"
                                << "妙鹿自动申请：成功42 " + rest + "（采集完所有商品）";
        QTest::newRow("walked, every item met before") << int(RunEnd::Walked) << 0 << "" << "采集完所有商品"
                                                       << "妙鹿自动申请：成功0 " + rest + "（采集完所有商品）";
        QTest::newRow("no end given") << int(RunEnd::None) << 42 << "" << "" << "妙鹿自动申请：成功42 " + rest;
        QTest::newRow("today's limit after applications") << int(RunEnd::DailyLimit) << 42 << "" << "已达到今日申请上限"
                                                          << "妙鹿自动申请：成功42 " + rest + "（已达到今日申请上限）";
        QTest::newRow("today's limit before any") << int(RunEnd::DailyLimit) << 0 << "" << "已达到今日申请上限"
                                                  << "妙鹿自动申请：今日次数已用完（已达到今日申请上限）。成功0 " + rest;
        QTest::newRow("the site failing") << int(RunEnd::SiteFailing) << 2 << "no answer" << ""
                                          << "妙鹿自动申请：网站无法访问，申请已停止（网站无响应），请稍后再试。成功2 " + rest;
        QTest::newRow("the session lost") << int(RunEnd::SessionLost) << 2 << "" << ""
                                          << "妙鹿自动申请：需要您登录一次（登录已失效，重新登录失败，申请已停止）。成功2 " + rest;
        QTest::newRow("a person needed") << int(RunEnd::PersonNeeded) << 0 << "" << ""
                                         << "妙鹿自动申请：需要您登录一次（登录已失效，网站要求由人完成登录（验证码等），申请已停止）。成功0 " + rest;
        QTest::newRow("the site's words with markup") << int(RunEnd::AccountRefused) << 1 << "今日<b>次数</b> & <a href='x'>已用完</a>" << ""
                                                      << "妙鹿自动申请：网站拒绝了本账号的申请，申请已停止：今日<b>次数</b> & <a href='x'>已用完</a>。成功1 " + rest;
        QTest::newRow("asked to slow down, with entities") << int(RunEnd::SlowedDown) << 1 << "&lt;慢&gt; &amp;" << ""
                                                           << "妙鹿自动申请：网站要求放慢，申请已停止：&lt;慢&gt; &amp;。成功1 " + rest;
        QTest::newRow("no page count") << int(RunEnd::NoPageCount) << 0 << "HTTP 404" << ""
                                       << "妙鹿自动申请：获取商品页数失败（HTTP 404）。成功0 " + rest;
    }
    void reportLine()
    {
        QFETCH(int, end);
        QFETCH(int, applied);
        QFETCH(QString, runWords);
        QFETCH(QString, given);
        RunSummary s;
        s.applied = applied;
        s.already = 3;
        s.refused = 1;
        s.skipped = 182;
        s.filtered = 13;
        const RunReport::Stop stop = RunReport::stopOf(RunEnd(end), s, runWords);
        QTEST(RunReport::line(s, stop.lead.isEmpty() ? given : stop.words, stop.lead), "line");
    }

    // No run began: the reason first, then that nothing started.
    void notStartedLine_data()
    {
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("lead");
        QTest::addColumn<QString>("line");
        QTest::newRow("the reason leads itself") << "登录失败：网站没有接受账号或密码" << ""
                                                 << "妙鹿自动申请：登录失败：网站没有接受账号或密码。申请没有开始";
        QTest::newRow("the site out of reach") << "登录失败：无法连接网站" << "网站无法访问"
                                               << "妙鹿自动申请：网站无法访问（登录失败：无法连接网站）。申请没有开始";
        QTest::newRow("the lead alone") << "需要您登录一次" << "需要您登录一次" << "妙鹿自动申请：需要您登录一次。申请没有开始";
    }
    void notStartedLine()
    {
        QFETCH(QString, why);
        QFETCH(QString, lead);
        QTEST(RunReport::notStartedLine(why, lead, QStringLiteral("申请没有开始")), "line");
    }

    // A message's markup goes, the characters its entities stand for stay, once.
    void plainFromRich_data()
    {
        QTest::addColumn<QString>("rich");
        QTest::addColumn<QString>("plain");
        QTest::newRow("tags") << "<font color='red'><B>已达到今日申请上限</B></font>" << "已达到今日申请上限";
        QTest::newRow("escaped words") << QStringLiteral("<B>%1</B>").arg(QStringLiteral("<b>限额</b> & \"x\"").toHtmlEscaped())
                                       << "<b>限额</b> & \"x\"";
        QTest::newRow("once, not twice") << "&amp;lt;b&amp;gt;" << "&lt;b&gt;";
        QTest::newRow("numbers") << "&#60;&#x3E;&#39;&#x4e2d;" << "<>'中";
        QTest::newRow("no control characters") << "a&#27;b&#0;c" << "a&#27;b&#0;c";
        QTest::newRow("not an entity") << "A&B; 5 & 6" << "A&B; 5 & 6";
    }
    void plainFromRich()
    {
        QFETCH(QString, rich);
        QTEST(::plainFromRich(rich), "plain");
    }

    void postsJson()
    {
        PushReceiver receiver;
        RunSummary s;
        s.applied = 2;
        s.filtered = 5;
        const QString detail = sendAndWait(receiver.base() + QStringLiteral("/hook?token=s3cret"),
                                                        RunReport::notice(s, QStringLiteral("采集完所有商品")));
        QCOMPARE(detail, QString());
        QCOMPARE(receiver.calls().size(), 1);
        const PushReceiver::Call& call = receiver.calls().first();
        QCOMPARE(call.method, QByteArray("POST"));
        QCOMPARE(call.target, QByteArray("/hook?token=s3cret"));
        QVERIFY(call.contentType.startsWith("application/json"));
        const QJsonObject json = QJsonDocument::fromJson(call.body).object();
        QCOMPARE(json.value(QStringLiteral("title")).toString(), QStringLiteral("妙鹿自动申请"));
        QCOMPARE(json.value(QStringLiteral("text")).toString(), QStringLiteral("妙鹿自动申请：成功2 已申请0 拒绝0 失败0 跳过0 过滤5（采集完所有商品）"));
        QCOMPARE(json.value(QStringLiteral("message")).toString(), json.value(QStringLiteral("text")).toString());
        QCOMPARE(json.value(QStringLiteral("applied")).toInt(), 2);
        QCOMPARE(json.value(QStringLiteral("filtered")).toInt(), 5);
        QCOMPARE(json.value(QStringLiteral("skipped")).toInt(), 0);
        QCOMPARE(json.value(QStringLiteral("end")).toString(), QStringLiteral("采集完所有商品"));
    }

    void placeholdersMakeAGet_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("titleSeen");
        QTest::addColumn<QString>("textSeen");
        // ntfy's and the common Chinese services' form: the values in the query.
        QTest::newRow("query") << "/topic/publish?title={title}&message={text}" << "title" << "message";
        // Bark's form: the values as path segments, a "/" in the text escaped.
        QTest::newRow("path") << "/KEY/{title}/{text}" << "" << "";
    }
    void placeholdersMakeAGet()
    {
        QFETCH(QString, path);
        QFETCH(QString, titleSeen);
        QFETCH(QString, textSeen);
        PushReceiver receiver;
        Notice notice{QStringLiteral("妙鹿自动申请"), QStringLiteral("成功1 & 失败0 / 100% #1"), {}};
        QCOMPARE(sendAndWait(receiver.base() + path, notice), QString());
        QCOMPARE(receiver.calls().size(), 1);
        const PushReceiver::Call& call = receiver.calls().first();
        QCOMPARE(call.method, QByteArray("GET"));
        QVERIFY(call.body.isEmpty());
        const QUrl seen(QStringLiteral("http://h") + QString::fromLatin1(call.target));
        if (!titleSeen.isEmpty()) {
            const QUrlQuery query(seen);
            QCOMPARE(query.queryItemValue(titleSeen, QUrl::FullyDecoded), notice.title);
            QCOMPARE(query.queryItemValue(textSeen, QUrl::FullyDecoded), notice.text);
        } else {
            const QStringList segments = QString::fromLatin1(call.target).split(QLatin1Char('/'));
            QCOMPARE(segments.size(), 4);
            QCOMPARE(QUrl::fromPercentEncoding(segments.at(2).toLatin1()), notice.title);
            QCOMPARE(QUrl::fromPercentEncoding(segments.at(3).toLatin1()), notice.text);
        }
    }

    // A failing or stalling service is said, within the limit, and never more than once.
    void failuresAreBounded_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("detail");
        QTest::newRow("server error") << 500 << false << "HTTP 500";
        QTest::newRow("redirect is not followed") << 302 << false << "HTTP 302";
        QTest::newRow("stalls") << 200 << true << "no answer within 0.3 s";
    }
    void failuresAreBounded()
    {
        QFETCH(int, status);
        QFETCH(bool, stall);
        NetLimits::Limits limits;
        limits.notifyMs = 300;
        NetLimits::setForTesting(limits);
        PushReceiver receiver;
        receiver.setStatus(status);
        receiver.setStalling(stall);
        QElapsedTimer took;
        took.start();
        QTEST(sendAndWait(receiver.base() + QStringLiteral("/x"), Notice{QStringLiteral("t"), QStringLiteral("x"), {}}),
              "detail");
        QVERIFY(took.elapsed() < 5000);
    }

    void onlyWebAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("refused");
        QTest::newRow("file") << "file:///etc/passwd" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << true;
        QTest::newRow("ftp") << "ftp://example.org/x" << true;
        // The scheme alone is not enough: this one is http, but its host is empty.
        QTest::newRow("no host") << "http:///x" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("https") << "https://ntfy.sh/my-topic" << false;
        QTest::newRow("with placeholders") << "https://api.day.app/KEY/{title}/{text}" << false;
    }
    void onlyWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, refused);
        // refusal() gives the reason as text, empty for an accepted address, so "not empty" is
        // compared with the flag.
        QCOMPARE(!WebNotifier::refusal(url).isEmpty(), refused);
        // Accepted rows stop at the check above, because sending them would call real hosts.
        if (refused) {
            // Refused without a call, still with exactly one answer.
            WebNotifier notifier;
            QSignalSpy done(&notifier, &WebNotifier::done);
            notifier.send(url, Notice{QStringLiteral("t"), QStringLiteral("x"), {}});
            // wait() counts only signals that arrive while it runs, so the answer must come
            // through the event loop and not from inside send().
            QVERIFY(done.wait(2000));
            QVERIFY(!done.first().first().toString().isEmpty());
        }
    }

    // The address's path and query hold the token: nothing past the host reaches the log.
    void logNamesTheHostOnly()
    {
        const QString token = QStringLiteral("tok-9f8e7d");
        QCOMPARE(WebNotifier::shownAs(QStringLiteral("https://push.example.org/%1/{title}?key=%1").arg(token)),
                 QStringLiteral("https://push.example.org"));
        PushReceiver receiver;
        receiver.setStatus(500);
        QStringList lines;
        QtMessageHandler previous = qInstallMessageHandler(nullptr);
        static QStringList* sink = nullptr;
        sink = &lines;
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { sink->append(m); });
        NetLimits::Limits limits;
        limits.notifyMs = 300;
        NetLimits::setForTesting(limits);
        sendAndWait(receiver.base() + QStringLiteral("/%1?key=%1").arg(token), Notice{});
        receiver.setStatus(200);
        receiver.setStalling(true);
        sendAndWait(receiver.base() + QStringLiteral("/%1?key=%1").arg(token), Notice{});
        qInstallMessageHandler(previous);
        QVERIFY(!lines.isEmpty());
        for (const QString& line : lines)
            QVERIFY2(!line.contains(token), qPrintable(line));
        QVERIFY(lines.join(QLatin1Char('\n')).contains(QStringLiteral("http://127.0.0.1")));
    }
};

QTEST_GUILESS_MAIN(TestNotify)
#include "test_notify.moc"
