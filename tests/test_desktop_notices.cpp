// The desktop's notification, on a session bus of the test's own: the service is started by
// the bus on the program's call, as a notifier that runs on demand is; the body reaches it in
// the form it shows as plain words; a service that never answers, or fails to start, or is
// not there, is said within the limit. One case with a real notifier (dunst, on a virtual
// display) shows what a person would read.
#include "core/platform/desktopnotice.h"
#include "core/text/plaintext.h"
#include "tests/support/privatebus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStandardPaths>
#include <QtTest>

namespace {
struct Outcome
{
    bool shown = false;
    QString detail;
};

// One notice sent and waited for, on the bus at address (the environment's, as the programs read it).
Outcome sendOne(const QString& address, const QString& title, const QString& text,
                DesktopNotice::Urgency urgency = DesktopNotice::Urgency::Normal, int waitMs = DesktopNotice::kWaitMs)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    DesktopNotice notice;
    QSignalSpy done(&notice, &DesktopNotice::done);
    notice.send(title, text, urgency, waitMs);
    // Never inside send(): a caller connects after it returns.
    if (!done.isEmpty())
        return {false, QStringLiteral("done() came inside send()")};
    if (!done.wait(waitMs + 10000))
        return {false, QStringLiteral("no done()")};
    QTest::qWait(0);
    if (done.size() != 1)
        return {false, QStringLiteral("done() %1 times").arg(done.size())};
    return {done.first().at(0).toBool(), done.first().at(1).toString()};
}

const QString kTitle = QStringLiteral("妙鹿自动申请");
// The site's words as a run's end carries them: a tag, a link and an ampersand that are text.
const QString kText = QStringLiteral("妙鹿自动申请：网站拒绝了本账号的申请，申请已停止：<b>限额</b> & <a href='http://x.test/'>申诉</a>。成功0");
}

class TestDesktopNotices : public QObject
{
    Q_OBJECT
    QByteArray m_address;

private Q_SLOTS:
    void initTestCase() { m_address = qgetenv("DBUS_SESSION_BUS_ADDRESS"); }
    void cleanup() { qputenv("DBUS_SESSION_BUS_ADDRESS", m_address); }

    void bodyForTheService_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        QTest::newRow("reads markup") << QStringList{"body", "body-markup"}
                                      << "妙鹿自动申请：网站拒绝了本账号的申请，申请已停止：&lt;b&gt;限额&lt;/b&gt; &amp; "
                                         "&lt;a href='http://x.test/'&gt;申诉&lt;/a&gt;。成功0";
        QTest::newRow("shows text") << QStringList{"body"} << kText;
        QTest::newRow("says nothing") << QStringList() << kText;
    }
    void bodyForTheService()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        QCOMPARE(DesktopNotice::bodyFor(kText, capabilities), body);
        // Read as markup, the words a person sees are the text.
        if (capabilities.contains(QStringLiteral("body-markup")))
            QCOMPARE(plainFromRich(body), kText);
    }

    // The service started by the bus for the call, or none that answers: said once, in time.
    void startedOnDemand_data()
    {
        QTest::addColumn<QString>("service");   // the notifier's mode; "missing": none; "broken": it fails to start
        QTest::addColumn<int>("urgency");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("body");      // what it was sent; empty: nothing arrived
        QTest::addColumn<QString>("detail");    // a part of why not
        QTest::newRow("reads markup") << "markup" << 1 << true << kText.toHtmlEscaped() << "";
        QTest::newRow("shows text") << "plain" << 1 << true << kText << "";
        QTest::newRow("a person is needed") << "plain" << 2 << true << kText << "";
        QTest::newRow("never answers") << "silent" << 1 << false << kText.toHtmlEscaped() << "NoReply";
        QTest::newRow("fails to start") << "broken" << 1 << false << "" << "org.freedesktop.DBus.Error.Spawn";
        QTest::newRow("no notifier") << "missing" << 1 << false << "" << "org.freedesktop.DBus.Error.ServiceUnknown";
    }
    void startedOnDemand()
    {
        QFETCH(QString, service);
        QFETCH(int, urgency);
        QFETCH(bool, shown);
        QFETCH(QString, body);
        QFETCH(QString, detail);
        PrivateBus bus;
        if (service == QLatin1String("broken"))
            QVERIFY(bus.addService(QStringLiteral("org.freedesktop.Notifications"), {QStringLiteral("/bin/false")}));
        else if (service != QLatin1String("missing"))
            QVERIFY(bus.addNotifier(service));
        QString why;
        QVERIFY2(bus.start(QProcessEnvironment::systemEnvironment(), &why), qPrintable(why));
        const int waitMs = service == QLatin1String("silent") ? 500 : DesktopNotice::kWaitMs;
        const Outcome out = sendOne(bus.address(), kTitle, kText,
                                    urgency == 2 ? DesktopNotice::Urgency::Critical : DesktopNotice::Urgency::Normal, waitMs);
        QVERIFY2(out.shown == shown, qPrintable(out.detail));
        QVERIFY2(out.detail.contains(detail), qPrintable(out.detail));
        const QList<QJsonObject> calls = bus.recorded();
        QCOMPARE(calls.size(), body.isEmpty() ? 0 : 1);
        if (calls.isEmpty())
            return;
        const QJsonObject& call = calls.first();
        QCOMPARE(call.value(QStringLiteral("title")).toString(), kTitle);
        QCOMPARE(call.value(QStringLiteral("body")).toString(), body);
        QCOMPARE(call.value(QStringLiteral("urgency")).toInt(), urgency);
        QCOMPARE(call.value(QStringLiteral("urgencyType")).toString(), QStringLiteral("uchar"));
        QCOMPARE(call.value(QStringLiteral("app")).toString(), QStringLiteral("miaolu"));
        QCOMPARE(call.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("miaolu"));
    }

    // No bus to call: said without a connection, and never by starting a bus of the library's own.
    void noSessionBus()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir empty;
        qputenv("XDG_RUNTIME_DIR", empty.path().toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray());
        QCOMPARE(DesktopNotice::sessionBusAddress(), QString());
        const Outcome out = sendOne(QString(), kTitle, kText);
        qputenv("XDG_RUNTIME_DIR", runtime);
        QVERIFY(!out.shown);
        QCOMPARE(out.detail, QStringLiteral("no session bus"));
    }

    // The user's bus in the runtime folder, when the environment names none.
    void runtimeFolderBus()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/run time %XXXXXX"));
        QFile socket(folder.filePath(QStringLiteral("bus")));
        QVERIFY(socket.open(QIODevice::WriteOnly));
        qputenv("XDG_RUNTIME_DIR", folder.path().toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray());
        const QString address = DesktopNotice::sessionBusAddress();
        qputenv("XDG_RUNTIME_DIR", runtime);
        QVERIFY(address.startsWith(QStringLiteral("unix:path=")));
        QVERIFY2(!address.contains(QLatin1Char(' ')) && address.contains(QStringLiteral("%20")), qPrintable(address));
        QCOMPARE(QUrl::fromPercentEncoding(address.mid(10).toUtf8()), socket.fileName());
    }

    // A real notifier that the bus starts on demand (dunst, as Debian ships it, on a virtual
    // display): what it shows reads as the text, the site's tags and link as words.
    void realNotifier()
    {
        const QString dunst = QStandardPaths::findExecutable(QStringLiteral("dunst"));
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (dunst.isEmpty() || xvfb.isEmpty())
            QSKIP("dunst or Xvfb is missing: install the packages of tools/debian-packages.txt");
        QProcess display;
        display.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                             QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24")});
        QVERIFY(display.waitForStarted(10000));
        const auto endDisplay = qScopeGuard([&display] {
            display.terminate();
            display.waitForFinished(5000);
        });
        while (!display.canReadLine())
            QVERIFY2(display.waitForReadyRead(20000), "Xvfb gave no display number");
        const QString number = QString::fromLatin1(display.readLine()).trimmed();

        PrivateBus bus;
        QFile config(bus.path(QStringLiteral("dunstrc")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[global]\n    markup = full\n    format = \"%s\\n%b\"\n");
        config.close();
        QVERIFY(bus.addService(QStringLiteral("org.freedesktop.Notifications"), {dunst, QStringLiteral("-config"), config.fileName()}));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        QString why;
        QVERIFY2(bus.start(env, &why), qPrintable(why));

        const Outcome out = sendOne(bus.address(), kTitle, kText);
        QVERIFY2(out.shown, qPrintable(out.detail));

        // What dunst made of it, from its own history once closed.
        QDBusConnection talk = QDBusConnection::connectToBus(bus.address(), QStringLiteral("ask-dunst"));
        const auto endTalk = qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("ask-dunst")); });
        const QString service = QStringLiteral("org.freedesktop.Notifications");
        const QString path = QStringLiteral("/org/freedesktop/Notifications");
        const QString own = QStringLiteral("org.dunstproject.cmd0");
        QDBusReply<QString> server = talk.call(QDBusMessage::createMethodCall(service, path, service, QStringLiteral("GetServerInformation")));
        QCOMPARE(server.value(), QStringLiteral("dunst"));
        QVERIFY(talk.call(QDBusMessage::createMethodCall(service, path, own, QStringLiteral("NotificationCloseAll"))).type()
                != QDBusMessage::ErrorMessage);
        QString message;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QDBusMessage reply = talk.call(QDBusMessage::createMethodCall(service, path, own, QStringLiteral("NotificationListHistory")));
                if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                    return false;
                const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
                list.beginArray();
                while (!list.atEnd()) {
                    QVariantMap entry;
                    list >> entry;
                    message = qdbus_cast<QString>(entry.value(QStringLiteral("message")));
                }
                list.endArray();
                return !message.isEmpty();
            }(),
            10000);
        // Its markup (Pango's) read as a person sees it.
        QCOMPARE(plainFromRich(message), kTitle + QLatin1Char('\n') + kText);
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotices)
#include "test_desktop_notices.moc"
