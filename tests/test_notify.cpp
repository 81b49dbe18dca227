// How the end of a run reaches the user: the text, and the call to the web address of their
// choice, against a receiver on loopback (POST of JSON, GET with placeholders, a receiver that
// fails or stalls, addresses that are no web address).
#include "core/base/logging.h"
#include "core/net/netlimits.h"
#include "core/net/webnotifier.h"
#include "core/run/runreport.h"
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
    void cleanup() { NetLimits::setForTesting(NetLimits::Limits()); }

    void reportLine_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("line");
        QTest::newRow("with its end") << "已达到今日申请上限" << "妙鹿自动申请：成功42 已申请3 拒绝1 失败0（已达到今日申请上限）";
        QTest::newRow("no end given") << "" << "妙鹿自动申请：成功42 已申请3 拒绝1 失败0";
    }
    void reportLine()
    {
        QFETCH(QString, reason);
        RunSummary s;
        s.applied = 42;
        s.already = 3;
        s.refused = 1;
        QTEST(RunReport::line(s, reason), "line");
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
        QCOMPARE(json.value(QStringLiteral("text")).toString(), QStringLiteral("妙鹿自动申请：成功2 已申请0 拒绝0 失败0（采集完所有商品）"));
        QCOMPARE(json.value(QStringLiteral("message")).toString(), json.value(QStringLiteral("text")).toString());
        QCOMPARE(json.value(QStringLiteral("applied")).toInt(), 2);
        QCOMPARE(json.value(QStringLiteral("filtered")).toInt(), 5);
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
        QTest::newRow("no host") << "http:///x" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("https") << "https://ntfy.sh/my-topic" << false;
        QTest::newRow("with placeholders") << "https://api.day.app/KEY/{title}/{text}" << false;
    }
    void onlyWebAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, refused);
        QCOMPARE(!WebNotifier::refusal(url).isEmpty(), refused);
        if (refused) {
            // Refused without a call, still with exactly one answer.
            WebNotifier notifier;
            QSignalSpy done(&notifier, &WebNotifier::done);
            notifier.send(url, Notice{QStringLiteral("t"), QStringLiteral("x"), {}});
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
