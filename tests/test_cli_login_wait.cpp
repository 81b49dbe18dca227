// miaolu-cli gives a login that never gets an answer 60 seconds, then ends with status 3;
// a signal ends the wait at once.
#include "tests/test_cli_support.h"

#include <QtTest>

#include <csignal>

using namespace CliTest;

// The login form is answered long after the program stops waiting.
static void answerLoginLate(TrialSite& site)
{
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
        QSignalSpy logins(&site, &TrialSite::loginReceived);
        const Result r = run(box.program(), {"--config", box.settingsFile(), "--password-env", kPasswordVar, "--format", "json"},
                             env, [&](QProcess& p) {
                                 if (logins.isEmpty())
                                     QVERIFY(logins.wait(kProcessLimitMs));
                                 ::kill(pid_t(p.processId()), SIGINT);
                             });
        QVERIFY2(r.finished, qPrintable(describe(r)));
        QVERIFY2(r.exitCode == 130, qPrintable(describe(r)));
        QCOMPARE(r.out, QByteArray("[]\n"));
        QVERIFY(site.applications().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCliLoginWait)
#include "test_cli_login_wait.moc"
