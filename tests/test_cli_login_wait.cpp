// miaolu-cli gives a login that never gets an answer 60 seconds, then ends with status 3;
// a signal ends the wait at once. With --wait-network it first waits for the site to take a
// connection (the network after a wake-up), within its bound.
#include "tests/support/pushreceiver.h"
#include "tests/test_cli_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QtTest>

#include <csignal>

using namespace CliTest;

// The login form is answered long after the program stops waiting.
static void answerLoginLate(TrialSite& site)
{
    // The idle limit is raised to the same ten minutes as the latency, ten times the program's 60
    // s wait, so that the site does not end the quiet connection first.
    site.setIdleTimeout(600000);
    TrialSite::Fault silent;
    silent.latencyMs = 600000;
    site.setFault(TrialSite::Route::LoginForm, silent);
}

class TestCliLoginWait : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void silentSiteEndsTheWait()
    {
        Sandbox box;
        TrialSite site;
        QVERIFY(site.listen());
        QVERIFY(site.writeSettingsFile(box.settingsFile(), *site.account(QStringLiteral("demo"))));
        answerLoginLate(site);

        QProcessEnvironment env = box.environment();
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        const Result r = run(box.program(), {"--config", box.settingsFile(), "--password-env", kPasswordVar}, env);
        QVERIFY2(r.finished, qPrintable(describe(r)));
        QVERIFY2(r.exitCode == 3, qPrintable(describe(r)));
        // The login form's answer has its own limit: past it the site is said to be unreachable.
        QVERIFY2(r.errText().contains(QStringLiteral("login failed: the site can't be reached (no answer within 30 s)")),
                 qPrintable(describe(r)));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(site.logins().size(), 1);
        QVERIFY(site.applications().isEmpty());
    }

    void signalEndsTheWait()
    {
        Sandbox box;
        TrialSite site;
        QVERIFY(site.listen());
        QVERIFY(site.writeSettingsFile(box.settingsFile(), *site.account(QStringLiteral("demo"))));
        answerLoginLate(site);

        QProcessEnvironment env = box.environment();
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        // Created before the program starts, so a login that arrives before the callback runs is
        // still counted.
        QSignalSpy logins(&site, &TrialSite::loginReceived);
        const Result r = run(box.program(), {"--config", box.settingsFile(), "--password-env", kPasswordVar, "--format", "json"},
                             env, [&](QProcess& p) {
                                 // The signal has to land while the program waits for the answer,
                                 // so the login must have arrived first. wait() needs a new
                                 // emission; with the login already in, it would run to its limit,
                                 // hence the check.
                                 if (logins.isEmpty())
                                     QVERIFY(logins.wait(kProcessLimitMs));
                                 ::kill(pid_t(p.processId()), SIGINT);
                             });
        QVERIFY2(r.finished, qPrintable(describe(r)));
        // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by that
        // signal.
        QVERIFY2(r.exitCode == 130, qPrintable(describe(r)));
        // Even an interrupted run leaves a complete JSON document, here an array with no rows.
        QCOMPARE(r.out, QByteArray("[]\n"));
        QVERIFY(site.applications().isEmpty());
    }

    // The site takes no connection when the program starts (a wake-up before the Wi-Fi),
    // then does: the run waits, logs in once, and applies.
    void waitsForTheSite()
    {
        Sandbox box;
        TrialSite site;
        QVERIFY(site.listen());
        QVERIFY(site.writeSettingsFile(box.settingsFile(), *site.account(QStringLiteral("demo"))));
        const quint16 port = site.port();
        site.close();

        QProcessEnvironment env = box.environment();
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        const QByteArray waiting = "waiting up to 120 s for 127.0.0.1 to take a connection";
        QByteArray early;
        const Result r = run(box.program(),
                             {"--config", box.settingsFile(), "--password-env", kPasswordVar, "--pages", "1", "--wait-network", "120"},
                             env, [&](QProcess& p) {
                                 p.setReadChannel(QProcess::StandardError);
                                 while (!p.peek(1 << 20).contains(waiting))
                                     QVERIFY2(p.waitForReadyRead(60000), p.peek(1 << 20).constData());
                                 early = p.peek(1 << 20);
                                 QVERIFY(site.listen(port));
                             });
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(!early.contains("状态:登陆中"));   // no login was tried before the site was there
        QVERIFY(r.errText().contains(QStringLiteral("127.0.0.1 takes connections now")));
        QCOMPARE(site.logins().size(), 1);
        QVERIFY(!site.applications().isEmpty());
    }

    // A signal ends the network wait at once, as it ends any other.
    void signalEndsTheNetworkWait()
    {
        Sandbox box;
        TrialSite site;
        QVERIFY(site.listen());
        QVERIFY(site.writeSettingsFile(box.settingsFile(), *site.account(QStringLiteral("demo"))));
        site.close();
        QProcessEnvironment env = box.environment();
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        const Result r = run(box.program(),
                             {"--config", box.settingsFile(), "--password-env", kPasswordVar, "--format", "json", "--wait-network", "600"},
                             env, [&](QProcess& p) {
                                 p.setReadChannel(QProcess::StandardError);
                                 while (!p.peek(1 << 20).contains("waiting up to 600 s"))
                                     QVERIFY(p.waitForReadyRead(60000));
                                 ::kill(pid_t(p.processId()), SIGINT);
                             });
        QVERIFY2(r.finished && r.exitCode == 130, qPrintable(describe(r)));
        QCOMPARE(r.out, QByteArray("[]\n"));
        QVERIFY(site.logins().isEmpty());
    }

    // It never does: status 3 at the bound, for the unit to try again later; no login was
    // sent, and the notice leads with the reason.
    void givesUpAtTheBound()
    {
        Sandbox box;
        TrialSite site;
        QVERIFY(site.listen());
        QVERIFY(site.writeSettingsFile(box.settingsFile(), *site.account(QStringLiteral("demo"))));
        site.close();
        PushReceiver receiver;

        QProcessEnvironment env = box.environment();
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        const Result r = run(box.program(), {"--config", box.settingsFile(), "--password-env", kPasswordVar, "--wait-network", "1",
                                             "--notify", receiver.base() + QStringLiteral("/hook")}, env);
        QVERIFY2(r.finished && r.exitCode == 3, qPrintable(describe(r)));
        QVERIFY2(r.errText().contains(QStringLiteral("login failed: 127.0.0.1 took no connection within 1 s")), qPrintable(describe(r)));
        QVERIFY(!r.errText().contains(QStringLiteral("状态:登陆中")));
        QVERIFY(site.logins().isEmpty());
        QCOMPARE(receiver.calls().size(), 1);
        QCOMPARE(QJsonDocument::fromJson(receiver.calls().first().body).object().value(QStringLiteral("text")).toString(),
                 QStringLiteral("妙鹿自动申请：网站无法访问（等待1秒后仍无法连接网站）。申请没有开始"));
    }
};

// A QCoreApplication is enough: the site and the child process need an event loop but no display.
QTEST_GUILESS_MAIN(TestCliLoginWait)
#include "test_cli_login_wait.moc"
