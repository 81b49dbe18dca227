// Logging in with the real browser engine against the stand-in site over loopback.
#include "support/appparts.h"
#include "core/base/messagerouting.h"
#include "core/net/netlimits.h"
#include "core/run/trialrun.h"
#include "core/session/sessioncookiejar.h"
#include "engine/sessionpage.h"
#include "core/session/websession.h"
#include "core/settings/settingsfile.h"
#include "core/store/database.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/runcontrols.h"
#include "site/trialsite.h"
#include "core/judges/itempage.h"
#include "tests/support/runwait.h"
#include "tests/support/testenv.h"
#include "tests/test_site_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QtTest>

namespace {
const QString kLoggedIn = QStringLiteral("<font color='yellow'>状态:已登录</font>");
const QString kLoggingIn = QStringLiteral("<font color='yellow'>状态:登陆中</font>");
// The failed state names why, and the account an earlier session keeps logged in.
// The panel's state and, after "|", its reason line.
QString failed(const QString& why, const QString& stillAs = QString())
{
    QString reason = why;
    if (!stillAs.isEmpty())
        reason += QStringLiteral("，仍以%1登录").arg(stillAs);
    return QStringLiteral("<font color='yellow'>状态:登录失败</font>|") + reason;
}
const QString kOffer = QStringLiteral("，请点“手动登录”");
const QString kFailed = failed(QStringLiteral("网站没有接受账号或密码"));
constexpr int kWait = 30000;
}

class TestLogin : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TrialSite> site;
    std::unique_ptr<AppParts> parts;
    std::unique_ptr<QWidget> window;
    LoginPanel* panel = nullptr;
    RunControls* buttons = nullptr;

    QLineEdit* edit(int i) const { return panel->findChildren<QLineEdit*>().at(i); }
    QString state() const
    {
        for (QLabel* l : panel->findChildren<QLabel*>())
            if (l->text().contains(QStringLiteral("状态:")))
                return panel->reason().isEmpty() ? l->text() : l->text() + QLatin1Char('|') + panel->reason();
        return QString();
    }
    void fill(const QString& user, const QString& taobao, const QString& password)
    {
        edit(0)->setText(user);
        edit(1)->setText(taobao);
        edit(2)->setText(password);
    }
    void pressLogin() { QTest::mouseClick(panel->findChild<QPushButton*>(), Qt::LeftButton); }
    // Makes every later login fail in the given way.
    void breakLogins(const QString& how)
    {
        if (how == QLatin1String("errorpage")) {
            site->setErrorPageMode(true);
        } else if (how == QLatin1String("unreachable")) {
            QTcpServer closed;   // a port nobody listens on
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            parts->set(SettingKey::LoginUrl, QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
            closed.close();
        } else if (how == QLatin1String("silent")) {
            TrialSite::Fault silent;
            silent.neverComplete = true;
            site->setFault(TrialSite::Route::LoginForm, silent);
            NetLimits::Limits limits = NetLimits::current();
            limits.loginMs = 1500;
            NetLimits::setForTesting(limits);
        }
    }
    static QByteArray sessionToken(const QByteArray& cookieHeader)
    {
        for (const QByteArray& part : cookieHeader.split(';')) {
            const QByteArray cookie = part.trimmed();
            if (cookie.startsWith(QByteArray(TrialSite::kSessionCookie) + '='))
                return cookie.mid(qsizetype(qstrlen(TrialSite::kSessionCookie)) + 1);
        }
        return QByteArray();
    }


private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        QVERIFY(Database::open());   // a run records what it applied for
        site = std::make_unique<TrialSite>();
        QVERIFY(site->listen());
        parts = std::make_unique<AppParts>(env->settingsFile());
        parts->useSite(*site);
        parts->set(SettingKey::ShowPasswd, 1);
        parts->set(SettingKey::AutoLogin, 0);
        window = std::make_unique<QWidget>();
        panel = new LoginPanel(parts->settings, parts->sessions, window.get());
        buttons = new RunControls(parts->sessions, window.get());
    }
    void cleanup()
    {
        NetLimits::setForTesting(NetLimits::Limits());
        window.reset();
        parts.reset();
        site.reset();
        Database::handle().close();
        env.reset();
    }

    void outcomes_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("finalState");
        const TrialSite::Account demo = TrialSite().accounts().first();
        QTest::newRow("right account") << demo.name << demo.password << kLoggedIn;
        QTest::newRow("wrong password") << demo.name << QStringLiteral("wrong") << kFailed;
    }
    void outcomes()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, finalState);
        fill(user, QString(), password);
        pressLogin();
        QCOMPARE(state(), kLoggingIn);
        QTRY_COMPARE_WITH_TIMEOUT(state(), finalState, kWait);
        const bool ok = finalState == kLoggedIn;
        QCOMPARE(parts->session() != nullptr, ok);
        QCOMPARE(buttons->startButton()->isEnabled(), ok);
        QVERIFY(!buttons->pauseButton()->isEnabled());   // nothing to pause outside a run
        if (ok) {
            QCOMPARE(parts->session()->account(), user);
            QCOMPARE(parts->session()->taobaoAccount(), QString());   // an empty Taobao field does not stop the login
        }
    }

    void credentialsArriveExactly_data()
    {
        QTest::addColumn<int>("account");
        QTest::newRow("chinese name") << 1;
        QTest::newRow("form characters in the password") << 2;
    }
    void credentialsArriveExactly()
    {
        QFETCH(int, account);
        const TrialSite::Account a = site->accounts().at(account);
        fill(QStringLiteral("  ") + a.name + QStringLiteral(" "), QStringLiteral(" 淘宝 "), QStringLiteral("\t") + a.password + QStringLiteral("  "));
        pressLogin();
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        QCOMPARE(site->logins().size(), 1);
        const TrialSite::Login login = site->logins().first();
        QCOMPARE(login.username, a.name);
        QCOMPARE(login.password, a.password);
        QCOMPARE(login.type, QStringLiteral("1"));
        QCOMPARE(login.contentLength, qint64(login.rawBody.size()));
        QVERIFY(login.rawBody.startsWith("username="));
        QVERIFY(login.rawBody.endsWith("&type=1"));
        QCOMPARE(parts->session()->account(), a.name);
        QCOMPARE(parts->session()->taobaoAccount(), QStringLiteral("淘宝"));
    }

    void emptyFieldsSendNothing_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("no password") << "demo" << "";
        QTest::newRow("blank account") << "   " << "secret";
    }
    void emptyFieldsSendNothing()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QStringList messages;
        MessageRouting::setMessageSink([&](const QString& title, const QString& text, QWidget*) { messages << title + text; });
        fill(user, QString(), password);
        pressLogin();
        MessageRouting::setMessageSink({});
        QCOMPARE(messages, QStringList{QStringLiteral("提示<font size=4 color='red'><B>请写入用户名和密码！</B></font>")});
        QCOMPARE(state(), QStringLiteral("<font color='yellow'>状态:未登录</font>"));
        QVERIFY(!parts->session());
        QVERIFY(site->requests().isEmpty());
    }

    // The login reply is never read, yet an endless or huge one must neither hold the
    // connection nor fill the memory: it is cut at its cap or deadline, and the page judges
    // the login as always (its cookies came with the reply's headers).
    void unboundedLoginReplyIsCutOff_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::newRow("endless") << true;
        QTest::newRow("huge") << false;
    }
    void unboundedLoginReplyIsCutOff()
    {
        QFETCH(bool, endless);
        const NetLimits::Limits saved = NetLimits::current();
        NetLimits::Limits quick = saved;
        quick.loginReplyMs = 2000;
        NetLimits::setForTesting(quick);
        TrialSite::Fault fault;
        fault.endless = endless;
        fault.hugeBytes = endless ? 0 : TrialSite::kDefaultHugeBytes;
        site->setFault(TrialSite::Route::LoginForm, fault);
        const TrialSite::Account a = site->accounts().first();
        fill(a.name, QString(), a.password);
        const qint64 peak = SiteTest::startPeak();
        QSignalSpy received(site.get(), &TrialSite::loginReceived);
        pressLogin();
        QVERIFY(received.wait(kWait));
        // An endless answer never finishes by itself: only a cut lets the page be judged, and
        // well before the login limit (60 s).
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        NetLimits::setForTesting(saved);
        QVERIFY2(SiteTest::peakGrowthKb(peak) < 64 * 1024, qPrintable(QString::number(SiteTest::peakGrowthKb(peak))));
    }

    // A saved password sealed with a key that is gone fills nothing in, and nothing is sent.
    void unreadableSavedPasswordFillsNothing()
    {
        const TrialSite::Account a = site->accounts().first();
        QVERIFY(site->writeSettingsFile(env->settingsFile(), a));
        const QString key = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/miaolu/passwd.key");
        QVERIFY(QFile::rename(key, key + QStringLiteral(".away")));
        auto restoreKey = qScopeGuard([&] {
            QFile::remove(key);
            QFile::rename(key + QStringLiteral(".away"), key);
        });
        parts->settings.reload();
        QCOMPARE(parts->settings.integer(SettingKey::AutoLogin), 1);
        QCOMPARE(parts->settings.text(SettingKey::LoginUser), a.name);
        QCOMPARE(parts->settings.text(SettingKey::LoginPassword), QString());

        LoginPanel filled(parts->settings, parts->sessions, window.get());
        // Said once, where the login is: not an empty field left to puzzle over.
        QCOMPARE(filled.reason(), QStringLiteral("保存的密码无法解开，请重新输入"));
        const QList<QLineEdit*> edits = filled.findChildren<QLineEdit*>();
        QCOMPARE(edits.at(0)->text(), a.name);
        QCOMPARE(edits.at(2)->text(), QString());
        QStringList messages;
        MessageRouting::setMessageSink([&](const QString&, const QString& text, QWidget*) { messages << text; });
        QTest::mouseClick(filled.findChild<QPushButton*>(), Qt::LeftButton);
        MessageRouting::setMessageSink({});
        QCOMPARE(messages.size(), 1);
        QVERIFY(!parts->session());
        QVERIFY(site->requests().isEmpty());
    }

    void secondLoginStartsAnEmptySession()
    {
        const TrialSite::Account a = site->accounts().first();
        fill(a.name, QString(), a.password);
        pressLogin();
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        QPointer<WebSession> first = parts->session();
        pressLogin();
        // The working session stays until the new one has logged in; then it is let go.
        QCOMPARE(parts->session(), first.data());
        QCOMPARE(state(), kLoggingIn);
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWait);
        QVERIFY(parts->session() && parts->session()->isLoggedIn());
        QCOMPARE(state(), kLoggedIn);
        QCOMPARE(site->logins().size(), 2);
        QVERIFY(site->logins().at(0).cookieHeader.isEmpty());
        QVERIFY2(!site->logins().at(1).cookieHeader.contains(TrialSite::kSessionCookie), site->logins().at(1).cookieHeader);
        QVERIFY(buttons->startButton()->isEnabled());
    }

    // Every way a first login can fail ends in the failed state, with no session in use.
    void failedFirstLogin_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("why");
        QTest::newRow("the site's error page") << "errorpage" << "网站出错了";
        QTest::newRow("network failure") << "unreachable" << "无法连接网站：连接被拒绝";
        QTest::newRow("no answer within the login limit") << "silent" << QStringLiteral("网站在限定时间内没有给出登录结果") + kOffer;
    }
    void failedFirstLogin()
    {
        QFETCH(QString, how);
        QFETCH(QString, why);
        const TrialSite::Account a = site->accounts().first();
        breakLogins(how);
        fill(a.name, QString(), a.password);
        pressLogin();
        QCOMPARE(state(), kLoggingIn);
        QTRY_COMPARE_WITH_TIMEOUT(state(), failed(why), kWait);
        QVERIFY(!parts->session());
        QVERIFY(!buttons->startButton()->isEnabled());
        QVERIFY(!buttons->pauseButton()->isEnabled());
        // The failed attempt is let go; one the site left undecided is kept with its page
        // for a person to finish ("手动登录"), and only that.
        const int offered = how == QLatin1String("silent") ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(panel->findChildren<WebSession*>().size(), offered, kWait);
    }

    // A failed login after a success shows the failure, and the working session stays in
    // use for runs until a login succeeds.
    void failedLoginKeepsTheWorkingSession_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("why");
        QTest::newRow("wrong password") << "password" << "网站没有接受账号或密码";
        QTest::newRow("network failure") << "unreachable" << "无法连接网站：连接被拒绝";
        QTest::newRow("no answer within the login limit") << "silent" << QStringLiteral("网站在限定时间内没有给出登录结果") + kOffer;
    }
    void failedLoginKeepsTheWorkingSession()
    {
        QFETCH(QString, how);
        QFETCH(QString, why);
        const TrialSite::Account a = site->accounts().first();
        fill(a.name, a.taobao, a.password);
        pressLogin();
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        QPointer<WebSession> first = parts->session();
        QVERIFY(first && first->isLoggedIn());
        QByteArray firstToken;
        for (const TrialSite::Request& r : site->requests())
            if (firstToken.isEmpty())
                firstToken = sessionToken(r.cookieHeader);
        QVERIFY(!firstToken.isEmpty());

        if (how == QLatin1String("password"))
            edit(2)->setText(QStringLiteral("wrong"));
        else
            breakLogins(how);
        pressLogin();
        QCOMPARE(state(), kLoggingIn);
        QCOMPARE(parts->session(), first.data());
        // The panel says what is true: this login failed, and why; the earlier one works.
        QTRY_COMPARE_WITH_TIMEOUT(state(), failed(why, a.name), kWait);
        const int offered = how == QLatin1String("silent") ? 1 : 0;
        QTRY_COMPARE_WITH_TIMEOUT(panel->findChildren<WebSession*>().size(), offered, kWait);
        QCOMPARE(parts->session(), first.data());
        QVERIFY(buttons->startButton()->isEnabled());
        QCOMPARE(parts->session()->account(), a.name);

        // A run afterwards applies with the first session.
        site->clearFaults();
        site->clearRecords();
        RunChoices choices;
        choices.listTemplate = site->listTemplate();
        choices.rootUrl = site->rootUrl();
        choices.pageLimit = true;
        choices.pageLimitText = QStringLiteral("1");
        TrialRun run(parts->session(), RunWait::parameters(choices, site->loginUrl()));
        QList<TrialItem> rows;
        connect(&run, &TrialRun::itemListed, this, [&](const TrialItem& item) { rows << item; });
        QVERIFY(RunWait::startAndSettle(run));
        QVERIFY(!site->applications().isEmpty());
        QCOMPARE(rows.size(), site->applications().size());
        for (const TrialSite::Application& app : site->applications()) {
            QCOMPARE(app.account, a.name);
            QCOMPARE(sessionToken(app.cookieHeader), firstToken);
        }
        for (const TrialItem& row : rows)
            QCOMPARE(row.status, QStringLiteral("申请成功"));
    }

    // A login undecided for a while says so, counts down to its limit and can be cancelled;
    // a session that works stays in use.
    void slowLoginCanBeCancelled_data()
    {
        QTest::addColumn<bool>("working");
        QTest::newRow("first login") << false;
        QTest::newRow("beside a working session") << true;
    }
    void slowLoginCanBeCancelled()
    {
        QFETCH(bool, working);
        const TrialSite::Account a = site->accounts().first();
        fill(a.name, a.taobao, a.password);
        if (working) {
            pressLogin();
            QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        }
        NetLimits::Limits limits = NetLimits::current();
        limits.loginPatienceMs = 50;
        NetLimits::setForTesting(limits);
        TrialSite::Fault silent;
        silent.neverComplete = true;
        site->setFault(TrialSite::Route::LoginForm, silent);
        QPushButton* cancel = nullptr;
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("取消"))
                cancel = b;
        QVERIFY(cancel);
        QVERIFY(cancel->isHidden());
        pressLogin();
        QTRY_VERIFY_WITH_TIMEOUT(!cancel->isHidden(), kWait);
        QVERIFY2(state().startsWith(QStringLiteral("<font color='yellow'>状态:登陆中，最多再等")), qPrintable(state()));
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(cancel->isHidden());
        QCOMPARE(state(), working ? QStringLiteral("<font color='yellow'>状态:未登录</font>|登录已取消，仍以%1登录").arg(a.name)
                                  : QStringLiteral("<font color='yellow'>状态:未登录</font>|登录已取消"));
        QTRY_VERIFY_WITH_TIMEOUT(panel->findChildren<WebSession*>().isEmpty(), kWait);
        QCOMPARE(parts->session() != nullptr, working);
        QCOMPARE(buttons->startButton()->isEnabled(), working);
    }

    void laterPagesWithoutMarkersChangeNothing()
    {
        const TrialSite::Account a = site->accounts().first();
        fill(a.name, QString(), a.password);
        pressLogin();
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        buttons->startButton()->setEnabled(false);   // as during a run
        const QString html = RunWait::readPage(*parts->session(), site->thumbnailUrl(site->catalogue().first().id)).text;
        QVERIFY(!html.contains(QStringLiteral("top-nickname")));
        QCOMPARE(state(), kLoggedIn);
        QVERIFY(!buttons->startButton()->isEnabled());
    }

    void cookiesCrossBetweenViewAndProgram()
    {
        const TrialSite::Account a = site->accounts().first();
        fill(a.name, QString(), a.password);
        pressLogin();
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        // The site's page showed the markers as it came: no engine was needed for the login.
        // A page the program can't read goes to the view, which carries the session the
        // login reply set on the program's manager.
        site->clearRecords();
        QVERIFY(!RunWait::readPage(*parts->session(), site->loginUrl()).text.isEmpty());
        bool viewSentSession = false;
        for (const TrialSite::Request& r : site->requests())
            if (r.method == "GET" && r.path == QLatin1String("/") && r.cookieHeader.contains(TrialSite::kSessionCookie))
                viewSentSession = true;
        QVERIFY(viewSentSession);
        // A cookie the view's page set reaches the program's own application request.
        const TrialSite::Item item = site->catalogue().first();
        QVERIFY(!RunWait::readPage(*parts->session(), site->itemUrl(item.id)).text.isEmpty());
        RunWait::apply(*parts->session(), item.id, QStringLiteral("谢谢"));
        QCOMPARE(site->applications().size(), 1);
        const QByteArray cookies = site->applications().first().cookieHeader;
        QVERIFY2(cookies.contains(TrialSite::kSessionCookie), cookies);
        QVERIFY2(cookies.contains("js_seen=1"), cookies);
        QVERIFY2(cookies.contains("viewed="), cookies);
    }

    // The jar fills before the engine runs (the login reply may come first); the engine's
    // requests carry those cookies once the jar is attached to its store.
    void cookiesBeforeTheEngineReachIt()
    {
        SessionCookieJar jar;
        const QUrl root(site->rootUrl());
        QVERIFY(jar.setCookiesFromUrl({QNetworkCookie("early", "1")}, root));
        // A run without the engine sets a cookie at every item page; only the newest waits.
        for (int n = 0; n < 500; ++n)
            QVERIFY(jar.setCookiesFromUrl({QNetworkCookie("viewed", QByteArray::number(n))}, root));
        QCOMPARE(jar.waitingForStore(), 2);

        SessionPage page(&jar);
        QSignalSpy loaded(&page, &EnginePage::loadFinished);
        page.load(root);
        QVERIFY(loaded.wait(kWait));
        QByteArray sent;
        for (const TrialSite::Request& r : site->requests())
            if (r.method == "GET" && r.path == QLatin1String("/"))
                sent = r.cookieHeader;
        QVERIFY2(sent.contains("early=1"), sent);
        QVERIFY2(sent.contains("viewed=499"), sent);
        QCOMPARE(jar.waitingForStore(), 0);
    }

    // The store reports what it was handed only later. A session cookie replaced meanwhile
    // (a login again while the engine starts) keeps its new value through the old echo,
    // so the next application goes with the new session.
    void lateEchoKeepsTheNewerCookie()
    {
        SessionCookieJar jar;
        const QUrl root(site->rootUrl());
        const auto held = [&jar] {
            for (const QNetworkCookie& c : jar.cookies())
                if (c.name() == "sid")
                    return c.value();
            return QByteArray();
        };
        SessionPage page(&jar);
        QWebEngineCookieStore* store = qobject_cast<QWebEnginePage*>(page.enginePage())->profile()->cookieStore();
        QSignalSpy loaded(&page, &EnginePage::loadFinished);
        page.load(root);
        QVERIFY(loaded.wait(kWait));

        QList<QByteArray> seen;   // the jar's value as each report comes
        QStringList reported;
        connect(store, &QWebEngineCookieStore::cookieAdded, &jar, [&](const QNetworkCookie& c) {
            if (c.name() != "sid")
                return;
            reported << QString::fromLatin1(c.value());
            seen << held();
        });
        QVERIFY(jar.setCookiesFromUrl({QNetworkCookie("sid", "old")}, root));
        QVERIFY(jar.setCookiesFromUrl({QNetworkCookie("sid", "new")}, root));
        QTRY_VERIFY_WITH_TIMEOUT(reported.contains(QStringLiteral("new")), kWait);
        QVERIFY(reported.contains(QStringLiteral("old")));
        for (const QByteArray& value : seen)
            QCOMPARE(value, QByteArray("new"));

        // A value the engine set itself is taken.
        store->setCookie(QNetworkCookie("sid", "engine"), root);
        QTRY_COMPARE_WITH_TIMEOUT(held(), QByteArray("engine"), kWait);
    }

    // The jar and the engine's store may change one cookie at once: the store reports the
    // values in the order it took them, and the jar ends with the store's last, unless a
    // newer value of its own is still on its way there.
    void jarAndStoreAgree_data()
    {
        QTest::addColumn<QStringList>("events");   // "set:v" by the program, "report:v" by the store
        QTest::addColumn<QString>("final");
        QTest::newRow("the store took ours last") << QStringList{"set:2", "report:3", "report:2"} << "2";
        QTest::newRow("the store took the engine's last") << QStringList{"set:2", "report:2", "report:3"} << "3";
        QTest::newRow("two of ours around the engine's") << QStringList{"set:2", "set:4", "report:2", "report:3", "report:4"} << "4";
        QTest::newRow("the engine's alone") << QStringList{"report:3"} << "3";
    }
    void jarAndStoreAgree()
    {
        QFETCH(QStringList, events);
        SessionCookieJar jar;
        const QUrl root(QStringLiteral("http://127.0.0.1:9/"));
        jar.attach([](const QNetworkCookie&, const QUrl&) {});
        for (const QString& e : events) {
            const QByteArray value = e.section(QLatin1Char(':'), 1).toLatin1();
            QNetworkCookie cookie("sid", value);
            if (e.startsWith(QLatin1String("set:"))) {
                QVERIFY(jar.setCookiesFromUrl({cookie}, root));
            } else {
                cookie.setDomain(root.host());
                cookie.setPath(QStringLiteral("/"));
                jar.storeAdded(cookie);
            }
        }
        QByteArray held;
        for (const QNetworkCookie& c : jar.cookies())
            if (c.name() == "sid")
                held = c.value();
        QTEST(QString::fromLatin1(held), "final");
    }

    // The engine's page of a login is bounded like every read: past its memory limit the
    // load is stopped and the login fails with that reason.
    void endlessLoginPageIsStopped_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::newRow("endless") << true;
        QTest::newRow("huge") << false;
    }
    void endlessLoginPageIsStopped()
    {
        QFETCH(bool, endless);
        NetLimits::Limits limits = NetLimits::current();
        limits.engineMemoryBytes = 160LL * 1024 * 1024;
        NetLimits::setForTesting(limits);
        TrialSite::Fault fault;
        fault.endless = endless;
        fault.hugeBytes = endless ? 0 : TrialSite::kDefaultHugeBytes;
        site->setFault(TrialSite::Route::LoginPage, fault);
        const TrialSite::Account a = site->accounts().first();
        fill(a.name, QString(), a.password);
        QElapsedTimer took;
        took.start();
        pressLogin();
        QTRY_VERIFY_WITH_TIMEOUT(state().startsWith(QStringLiteral("<font color='yellow'>状态:登录失败</font>|")), kWait);
        QVERIFY2(state().contains(QStringLiteral("无法打开网站：网页占用的内存太多")), qPrintable(state()));
        QVERIFY2(took.elapsed() < NetLimits::kLoginMs, qPrintable(QString::number(took.elapsed())));
    }

    // The session's cookie never goes to another host: a redirect there is a failed page, not
    // followed, on an item page as on the logged-in check.
    void sessionStaysOnItsSite_data()
    {
        QTest::addColumn<int>("route");
        QTest::newRow("an item page") << int(TrialSite::Route::Item);
        QTest::newRow("the logged-in check") << int(TrialSite::Route::LoginPage);
    }
    void sessionStaysOnItsSite()
    {
        QFETCH(int, route);
        const TrialSite::Account a = site->accounts().first();
        fill(a.name, QString(), a.password);
        pressLogin();
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        TrialSite other;
        QVERIFY(other.listen(0, QHostAddress(QStringLiteral("127.0.0.2"))));
        TrialSite::Fault away;
        away.redirectTo = other.rootUrl() + QStringLiteral("catch.html");
        site->setFault(TrialSite::Route(route), away);
        const QString url = route == int(TrialSite::Route::Item) ? site->itemUrl(site->catalogue().first().id) : site->loginUrl();
        const SiteAnswer answer = RunWait::readPage(*parts->session(), url, [](const QString&) { return true; });
        QCOMPARE(answer.transport, SiteAnswer::Transport::CrossOrigin);
        QCOMPARE(ItemPage::judge(answer, site->loginUrl()).why, QStringLiteral("redirected to another site"));
        QVERIFY(other.requests().isEmpty());
    }
};

QTEST_MAIN(TestLogin)
#include "test_login.moc"
