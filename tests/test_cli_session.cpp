// miaolu-cli and the session kept between runs: taken up without the login form (and without
// the browser engine), the password after the site ended it, and status 11 when the site
// wants a person to finish the login, told to the desktop.
#include "tests/test_cli_support.h"

#include "core/base/messages.h"

#include "tests/support/privatebus.h"
#include "tests/support/pushreceiver.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QtTest>

using namespace CliTest;

namespace {
const QString kSessionsFolder = QStringLiteral("settings/sessions");

QByteArray sessionToken(const QByteArray& cookieHeader)
{
    for (const QByteArray& part : cookieHeader.split(';'))
        if (part.trimmed().startsWith(QByteArray(TrialSite::kSessionCookie) + '='))
            return part.trimmed();
    return QByteArray();
}
}

class TestCliSession : public QObject
{
    Q_OBJECT
    std::unique_ptr<Sandbox> box;
    std::unique_ptr<TrialSite> site;
    QString appFolder;

    // One run of the program with the demo password (or none), over one list page.
    Result cli(const QString& password = QStringLiteral("demo123"), QStringList more = {})
    {
        QProcessEnvironment env = box->environment();
        QStringList arguments{"--config", box->settingsFile(), "--pages", "1", "--reapply", "--format", "json"};
        if (!password.isNull()) {
            env.insert(kPasswordVar, password);
            arguments << "--password-env" << kPasswordVar;
        }
        return run(box->program(), arguments + more, env);
    }
    QString log() const
    {
        QString all;
        for (const QFileInfo& f : QDir(appFolder).entryInfoList({QStringLiteral("miaolu-cli.*.log")}, QDir::Files)) {
            QFile file(f.filePath());
            file.open(QIODevice::ReadOnly);
            all += QString::fromUtf8(file.readAll());
        }
        return all;
    }
    void clearLog() const
    {
        for (const QFileInfo& f : QDir(appFolder).entryInfoList({QStringLiteral("miaolu-cli.*.log")}, QDir::Files))
            QFile::remove(f.filePath());
    }
    QStringList keptFiles() const
    {
        return QDir(box->path(kSessionsFolder)).entryList({QStringLiteral("*.session")}, QDir::Files);
    }

private Q_SLOTS:
    void init()
    {
        box = std::make_unique<Sandbox>();
        appFolder = box->useOwnAppFolder();
        QFile marker(appFolder + QStringLiteral("/debug"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        site = std::make_unique<TrialSite>();
        QVERIFY(site->listen());
        // Without a saved password: each run says how it logs in.
        TrialSite::Account demo = *site->account(QStringLiteral("demo"));
        demo.password.clear();
        QVERIFY(site->writeSettingsFile(box->settingsFile(), demo));
    }
    void cleanup()
    {
        site.reset();
        box.reset();
    }

    // The second run takes up the first run's session: no login form reaches the site, and
    // its applications go with the first session's cookie. Neither run starts the browser
    // engine: the site's logged-in page shows its markers as it comes.
    void keptSessionReusedWithoutTheEngine()
    {
        const Result first = cli();
        QVERIFY2(first.finished && first.exitCode == 0, qPrintable(describe(first)));
        QCOMPARE(site->logins().size(), 1);
        QCOMPARE(keptFiles().size(), 1);
        QVERIFY2(!log().contains(QStringLiteral("browser_engine_start")), qPrintable(log()));
        QVERIFY(log().contains(QStringLiteral("login_page_markers")));
        const QByteArray firstToken = sessionToken(site->applications().first().cookieHeader);
        QVERIFY(!firstToken.isEmpty());

        site->clearRecords();
        clearLog();
        const Result second = cli();
        QVERIFY2(second.finished && second.exitCode == 0, qPrintable(describe(second)));
        QVERIFY(second.errText().contains(QStringLiteral("taking up the session kept since")));
        QVERIFY(site->logins().isEmpty());
        QVERIFY(!site->applications().isEmpty());
        for (const TrialSite::Application& a : site->applications())
            QCOMPARE(sessionToken(a.cookieHeader), firstToken);
        QVERIFY2(!log().contains(QStringLiteral("browser_engine_start")), qPrintable(log()));

        // Without a password too, while the site takes it.
        site->clearRecords();
        const Result third = cli(QString());
        QVERIFY2(third.finished && third.exitCode == 0, qPrintable(describe(third)));
        QVERIFY(site->logins().isEmpty());
    }

    // The site ended the session: the password logs in, and the new session is kept; with
    // no password a person is needed.
    void keptSessionTheSiteExpired()
    {
        QCOMPARE(cli().exitCode, 0);
        site->endSessions();
        site->clearRecords();
        const Result r = cli();
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(r.errText().contains(QStringLiteral("the kept session has expired: logging in with the password")));
        QCOMPARE(site->logins().size(), 1);
        QVERIFY(!site->applications().isEmpty());

        site->endSessions();
        site->clearRecords();
        const Result without = cli(QString());
        QVERIFY2(without.finished && without.exitCode == 11, qPrintable(describe(without)));
        QVERIFY(without.errText().contains(Messages::personNeededLine()));
        QVERIFY(site->logins().isEmpty());
        QVERIFY(keptFiles().isEmpty());
    }

    // A verification page after the form needs a person: status 11 and the line.
    void verificationNeedsAPerson()
    {
        site->setVerification(TrialSite::VerifyStep::Code);
        const Result r = cli();
        QVERIFY2(r.finished && r.exitCode == 11, qPrintable(describe(r)));
        QVERIFY(r.errText().contains(Messages::personNeededLine() + QLatin1Char('\n')));
        QCOMPARE(site->logins().size(), 1);
        QVERIFY(site->applications().isEmpty());
        QVERIFY(site->verifications().isEmpty());
    }

    // A login form that asks for a picture code is a person's to finish: posted once, never
    // taken for a wrong password and posted again.
    void pictureCodeNeedsAPerson()
    {
        site->setLoginCaptcha(true);
        const Result r = cli();
        QVERIFY2(r.finished && r.exitCode == 11, qPrintable(describe(r)));
        QVERIFY(r.errText().contains(Messages::personNeededLine() + QLatin1Char('\n')));
        QCOMPARE(site->logins().size(), 1);
        QVERIFY(site->logins().first().captchaAsked);
        QVERIFY(site->applications().isEmpty());
    }

    // The site does not answer: the login says so, starts no browser engine, and a kept
    // session stays kept for when the site is back (it had not ended).
    void siteDownKeepsTheKeptSession_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("a first login") << false;
        QTest::newRow("a kept session, no password") << true;
    }
    void siteDownKeepsTheKeptSession()
    {
        QFETCH(bool, kept);
        if (kept) {
            QCOMPARE(cli().exitCode, 0);
            QCOMPARE(keptFiles().size(), 1);
        }
        const quint16 port = site->port();
        site->close();
        clearLog();
        const Result r = cli(kept ? QString() : QStringLiteral("demo123"));
        QVERIFY2(r.finished && r.exitCode == 3, qPrintable(describe(r)));
        QVERIFY2(r.errText().contains(QStringLiteral("the site can't be reached (connection refused)")), qPrintable(describe(r)));
        QVERIFY2(!log().contains(QStringLiteral("browser_engine_start")), qPrintable(log()));
        QCOMPARE(keptFiles().size(), kept ? 1 : 0);
        if (!kept)
            return;
        // Back again: the kept session is taken up as it was.
        QVERIFY(site->listen(port));
        site->clearRecords();
        const Result back = cli(QString());
        QVERIFY2(back.finished && back.exitCode == 0, qPrintable(describe(back)));
        QVERIFY(site->logins().isEmpty());
    }

    // Logging in again during a run meets a verification: a person is needed (status 11, the
    // line), and the session the site ended is not kept for the next run.
    void verificationWhenLoggingInAgain()
    {
        site->setSessionExpiresAfter(2);
        site->setVerification(TrialSite::VerifyStep::Code, 2);
        const Result r = cli();
        QVERIFY2(r.finished && r.exitCode == 11, qPrintable(describe(r)));
        QVERIFY(r.errText().contains(Messages::personNeededLine() + QLatin1Char('\n')));
        QCOMPARE(site->logins().size(), 2);
        QVERIFY(r.errText().contains(QStringLiteral("summary: applied=2 ")));
        QVERIFY(keptFiles().isEmpty());
    }

    // The engine's library is missing (a broken install): a page that needs the engine
    // fails the login, said in the log; the program neither crashes nor hangs.
    void loginWithoutTheEngineLibrary()
    {
        site->setVerification(TrialSite::VerifyStep::Code);
        // The core is loaded from a folder of its own, which holds no engine library.
        QTemporaryDir lib;
        QVERIFY(QFile::copy(QStringLiteral(MIAOLU_APP_DIR "/libmiaolucore.so"), lib.filePath(QStringLiteral("libmiaolucore.so"))));
        QProcessEnvironment env = box->environment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), lib.path());
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        const Result r = run(box->program(),
                             {"--config", box->settingsFile(), "--pages", "1", "--reapply", "--password-env", kPasswordVar}, env);
        QVERIFY2(r.finished && r.exitCode == 3, qPrintable(describe(r)));
        QVERIFY2(log().contains(QStringLiteral("library not loaded:")), qPrintable(log()));
        QVERIFY(log().contains(lib.path()));
        QVERIFY(site->applications().isEmpty());
    }

    // With a desktop session the person hears it there, from a notifier the bus starts for
    // the call (as xfce4-notifyd or dunst run on demand): that a person must log in, once and
    // to stay on screen; a run's end leading with its reason, the site's tags and "&" shown
    // as the words they are, on the phone too.
    void desktopNotices_data()
    {
        QTest::addColumn<QString>("mode");      // the notifier's: "markup" reads the body as markup
        QTest::addColumn<bool>("slider");       // the site wants a person for the login
        QTest::addColumn<QString>("words");     // the site's refusal of the account
        QTest::addColumn<int>("status");
        const QString words = QStringLiteral("您的账号已被限制申请 <b>违规</b> & <a href='http://x.test/'>申诉</a>");
        QTest::newRow("a person must log in") << "markup" << true << QString() << 11;
        QTest::newRow("the site's words, to a notifier of markup") << "markup" << false << words << 9;
        QTest::newRow("the site's words, to a notifier of text") << "plain" << false << words << 9;
    }
    void desktopNotices()
    {
        QFETCH(QString, mode);
        QFETCH(bool, slider);
        QFETCH(QString, words);
        QFETCH(int, status);
        PrivateBus bus;
        QVERIFY(bus.addNotifier(mode));
        QString why;
        QVERIFY2(bus.start(QProcessEnvironment::systemEnvironment(), &why), qPrintable(why));
        PushReceiver receiver;

        if (slider)
            site->setVerification(TrialSite::VerifyStep::Slider);
        else
            site->setRefusal(1, 0, words);
        QProcessEnvironment env = box->environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(kPasswordVar, QStringLiteral("demo123"));
        const Result r = run(box->program(), {"--config", box->settingsFile(), "--password-env", kPasswordVar, "--pages", "1",
                                              "--notify", receiver.base() + QStringLiteral("/hook")}, env);
        QVERIFY2(r.finished && r.exitCode == status, qPrintable(describe(r)));
        QCOMPARE(receiver.calls().size(), 1);
        const QJsonObject pushed = QJsonDocument::fromJson(receiver.calls().first().body).object();
        const QString text = pushed.value(QStringLiteral("text")).toString();
        const QList<QJsonObject> shown = bus.recorded();
        // One notice: the person-needed one says more than the end's would.
        QCOMPARE(shown.size(), 1);
        const QJsonObject& notice = shown.first();
        if (slider) {
            QCOMPARE(notice.value(QStringLiteral("title")).toString(), Messages::personNeededTitle());
            QCOMPARE(notice.value(QStringLiteral("body")).toString(), Messages::personNeededNotice());
            QCOMPARE(notice.value(QStringLiteral("urgency")).toInt(), 2);
            QCOMPARE(text, QStringLiteral("妙鹿自动申请：需要您登录一次（网站要求由人完成登录，请打开妙鹿登录一次）。申请没有开始"));
            return;
        }
        const QString end = QStringLiteral("网站拒绝了本账号的申请，申请已停止：") + words;
        QVERIFY2(text.startsWith(QStringLiteral("妙鹿自动申请：") + end + QStringLiteral("。成功0 已申请0 拒绝1 失败0 跳过")),
                 qPrintable(text));
        QCOMPARE(pushed.value(QStringLiteral("end")).toString(), end);
        QCOMPARE(notice.value(QStringLiteral("title")).toString(), QStringLiteral("妙鹿自动申请"));
        QCOMPARE(notice.value(QStringLiteral("body")).toString(), mode == QLatin1String("markup") ? text.toHtmlEscaped() : text);
        QCOMPARE(notice.value(QStringLiteral("urgency")).toInt(), 1);
    }

    // A password refused 3 times in a row: the 3rd run asks for a person, and the 4th posts
    // nothing more.
    void threeRefusalsNeedAPerson()
    {
        QList<int> statuses;
        for (int i = 0; i < 4; ++i)
            statuses << cli(QStringLiteral("wrong")).exitCode;
        QCOMPARE(statuses, (QList<int>{3, 3, 11, 11}));
        QCOMPARE(site->logins().size(), 3);
        // A kept session never holds anything in the clear.
        for (const QString& name : keptFiles()) {
            QFile f(box->path(kSessionsFolder) + QLatin1Char('/') + name);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY(!bytes.contains("demo"));
            QVERIFY(!bytes.contains("failedLogins"));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliSession)
#include "test_cli_session.moc"
