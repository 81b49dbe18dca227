// A login a person finishes on the site's own page, and a session kept between starts: the
// login panel with the real browser engine against the stand-in site over loopback.
#include "core/base/apppaths.h"
#include "support/appparts.h"
#include "core/base/messagerouting.h"
#include "core/net/netlimits.h"
#include "core/platform/passwordvault.h"
#include "core/run/trialrun.h"
#include "core/session/keptsession.h"
#include "core/session/websession.h"
#include "core/store/database.h"
#include "gui/pages/handoffwindow.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/runcontrols.h"
#include "site/trialsite.h"
#include "tests/support/runwait.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QPushButton>
#include <QWebEnginePage>
#include <QSqlQuery>
#include <QtTest>

namespace {
// state() returns the label's raw rich text, so these constants carry the font tag as well as the
// words; a change of markup in the panel breaks the comparisons.
const QString kLoggedIn = QStringLiteral("<font color='yellow'>状态:已登录</font>");
const QString kLoggingIn = QStringLiteral("<font color='yellow'>状态:登陆中</font>");
const QString kNotLoggedIn = QStringLiteral("<font color='yellow'>状态:未登录</font>");
const QString kFailed = QStringLiteral("<font color='yellow'>状态:登录失败</font>");
// Milliseconds. It is an upper limit for page loads and logins in the real engine: the waiting
// macros go on as soon as their condition holds, so a long limit costs time only on failure.
constexpr int kWait = 30000;

// Picks the session cookie's value out of a Cookie header. With the cookie named S, "a=1; S=xyz"
// splits at the semicolon, the second part is trimmed to "S=xyz", and "xyz" is returned. The '='
// in the prefix keeps a longer name such as "S2" from matching. Without the cookie the result is
// empty.
QByteArray sessionToken(const QByteArray& cookieHeader)
{
    for (const QByteArray& part : cookieHeader.split(';')) {
        const QByteArray cookie = part.trimmed();
        if (cookie.startsWith(QByteArray(TrialSite::kSessionCookie) + '='))
            return cookie.mid(qsizetype(qstrlen(TrialSite::kSessionCookie)) + 1);
    }
    return QByteArray();
}
}

class TestHandOff : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TrialSite> site;
    std::unique_ptr<AppParts> parts;
    std::unique_ptr<QWidget> window;
    LoginPanel* panel = nullptr;
    RunControls* buttons = nullptr;
    QStringList messages;
    TrialSite::Account account;

    QLineEdit* edit(int i) const { return panel->findChildren<QLineEdit*>().at(i); }
    QString state() const
    {
        for (QLabel* l : panel->findChildren<QLabel*>())
            if (l->text().contains(QStringLiteral("状态:")))
                return l->text();
        return QString();
    }
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    void click(const QString& text)
    {
        QPushButton* b = button(text);
        QVERIFY2(b && b->isVisible() && b->isEnabled(), qPrintable(text));
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void fill(const QString& user, const QString& taobao, const QString& password)
    {
        edit(0)->setText(user);
        edit(1)->setText(taobao);
        edit(2)->setText(password);
    }
    // A new window start: a new panel, as the main window makes it.
    void restart()
    {
        parts->setSession(nullptr);
        window.reset();
        window = std::make_unique<QWidget>();
        panel = new LoginPanel(parts->settings, parts->sessions, window.get());
        buttons = new RunControls(parts->sessions, window.get());
        window->show();
    }
    QString keptFolder() const
    {
        return KeptSession::folderFor(QFileInfo(AppPaths::settingsFile()).absolutePath());
    }
    // What a person does on the verification page: reads the code, types it, presses the button.
    static void answerVerification(QWebEnginePage* page)
    {
        page->runJavaScript(QStringLiteral(
            "(function(){var c=document.getElementById('verifyCode');"
            "var f=document.getElementById('code'); if(c&&f) f.value=c.textContent.trim();"
            "document.getElementById('verifyButton').click();})()"));
    }
    static QWebEnginePage* enginePage(HandOffWindow* window)
    {
        return qobject_cast<QWebEnginePage*>(window->page());
    }
    // The hand-off window the last click opened, once its page has loaded again.
    HandOffWindow* loadedHandOff()
    {
        HandOffWindow* handOff = panel->handOffWindow();
        if (!handOff || !enginePage(handOff))
            return nullptr;
        QSignalSpy loaded(enginePage(handOff), &QWebEnginePage::loadFinished);
        if (!loaded.wait(kWait) || !loaded.first().first().toBool())
            return nullptr;
        return handOff;
    }
    // True once the page's HTML holds text, within the limit.
    static bool pageShows(QWebEnginePage* page, const QString& text)
    {
        QDeadlineTimer limit(kWait);
        while (!limit.hasExpired()) {
            // Shared with the callback, which may come after this returns.
            auto html = std::make_shared<std::optional<QString>>();
            page->toHtml([html](const QString& h) { *html = h; });
            while (!html->has_value() && !limit.hasExpired())
                QTest::qWait(20);
            if (html->has_value() && (*html)->contains(text))
                return true;
            QTest::qWait(50);
        }
        return false;
    }
    // Runs one list page with the session in use; every application goes with its cookie.
    QList<TrialSite::Application> runOnePage()
    {
        site->clearRecords();
        RunChoices choices;
        choices.listTemplate = site->listTemplate();
        choices.rootUrl = site->rootUrl();
        choices.pageLimit = true;
        choices.pageLimitText = QStringLiteral("1");
        choices.reapply = true;
        TrialRun run(parts->session(), RunWait::parameters(choices, site->loginUrl()));
        RunWait::startAndSettle(run);
        return site->applications();
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>();
        QVERIFY(Database::open());
        site = std::make_unique<TrialSite>();
        QVERIFY(site->listen());
        account = site->accounts().first();
        parts = std::make_unique<AppParts>(env->settingsFile());
        parts->useSite(*site);
        parts->set(SettingKey::ShowPasswd, 1);
        parts->set(SettingKey::AutoLogin, 0);
        parts->set(SettingKey::LoginUser, QString());
        parts->set(SettingKey::LoginPassword, QString());
        messages.clear();
        MessageRouting::setMessageSink([this](const QString&, const QString& text, QWidget*) { messages << text; });
        restart();
    }
    void cleanup()
    {
        MessageRouting::setMessageSink({});
        NetLimits::setForTesting(NetLimits::Limits());
        window.reset();
        parts.reset();
        site.reset();
        Database::handle().close();
        env.reset();
    }

    // The site asks for a code or a slider after the form: the person finishes it on the
    // session's own page, the window closes itself, and runs apply with that session.
    void verificationFinishedByHand_data()
    {
        QTest::addColumn<bool>("slider");
        QTest::newRow("code") << false;
        QTest::newRow("slider") << true;
    }
    void verificationFinishedByHand()
    {
        QFETCH(bool, slider);
        site->setVerification(slider ? TrialSite::VerifyStep::Slider : TrialSite::VerifyStep::Code);
        fill(account.name, account.taobao, account.password);
        click(QStringLiteral("登录"));
        QTRY_COMPARE_WITH_TIMEOUT(state(), kFailed, kWait);
        QVERIFY2(panel->reason().contains(QStringLiteral("手动登录")), qPrintable(panel->reason()));
        QVERIFY(!parts->session());
        QVERIFY(!buttons->startButton()->isEnabled());

        click(QStringLiteral("手动登录"));
        QPointer<HandOffWindow> handOff = loadedHandOff();
        QVERIFY(handOff && handOff->isVisible());
        QPointer<WebSession> session = handOff->session();
        QVERIFY(session);
        QCOMPARE(state(), kLoggingIn);
        QVERIFY(pageShows(enginePage(handOff), QStringLiteral("安全验证")));
        answerVerification(enginePage(handOff));

        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!handOff, kWait);   // closed and gone
        QCOMPARE(parts->session(), session.data());
        QCOMPARE(parts->session()->account(), account.name);
        QVERIFY(buttons->startButton()->isEnabled());
        QCOMPARE(site->verifications().size(), 1);
        QVERIFY(site->verifications().first().passed);

        const QList<TrialSite::Application> applied = runOnePage();
        QVERIFY(!applied.isEmpty());
        for (const TrialSite::Application& a : applied)
            QCOMPARE(a.account, account.name);
        // Once logged in, the page loads nothing a run does not read.
        QVERIFY(std::none_of(site->requests().cbegin(), site->requests().cend(), [](const TrialSite::Request& r) {
            return r.path.endsWith(QLatin1String(".css")) || r.path.endsWith(QLatin1String(".png"));
        }));
    }

    // Closing the window without finishing leaves "未登录" with the reason; the page stays
    // where the person left it, and "手动登录" opens it again.
    void handOffClosedUnfinished()
    {
        site->setVerification(TrialSite::VerifyStep::Code);
        fill(account.name, account.taobao, account.password);
        click(QStringLiteral("登录"));
        QTRY_VERIFY_WITH_TIMEOUT(button(QStringLiteral("手动登录"))->isVisible(), kWait);
        click(QStringLiteral("手动登录"));
        QPointer<HandOffWindow> handOff = loadedHandOff();
        QVERIFY(handOff);
        QVERIFY(pageShows(enginePage(handOff), QStringLiteral("安全验证")));
        handOff->close();
        QTRY_VERIFY(!handOff);
        QCOMPARE(state(), kNotLoggedIn);
        QCOMPARE(panel->reason(), QStringLiteral("手动登录窗口已关闭，登录没有完成"));
        QVERIFY(!parts->session());
        QVERIFY(!buttons->startButton()->isEnabled());
        QVERIFY(site->verifications().isEmpty());

        click(QStringLiteral("手动登录"));
        handOff = loadedHandOff();
        QVERIFY(handOff);
        QVERIFY(pageShows(enginePage(handOff), QStringLiteral("安全验证")));
        answerVerification(enginePage(handOff));
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        QVERIFY(!button(QStringLiteral("手动登录"))->isVisible());
    }

    // "在浏览器中登录": the person types into the site's own login form; the program posts nothing.
    // The person logs in on the site's own form; the session is the account the site's page
    // then names, whatever the panel's field said.
    void loginInBrowser_data()
    {
        QTest::addColumn<int>("as");
        QTest::newRow("the account the panel names") << 0;
        QTest::newRow("another account") << 1;
    }
    void loginInBrowser()
    {
        QFETCH(int, as);
        const TrialSite::Account person = site->accounts().at(as);
        fill(account.name, account.taobao, QString());
        click(QStringLiteral("在浏览器中登录"));
        QPointer<HandOffWindow> handOff = loadedHandOff();
        QVERIFY(handOff);
        QVERIFY(pageShows(enginePage(handOff), QStringLiteral("loginForm")));
        QVERIFY(site->logins().isEmpty());
        enginePage(handOff)->runJavaScript(QStringLiteral(
            "document.getElementById('username').value=%1;document.getElementById('password').value=%2;"
            "document.getElementById('loginForm').submit();")
            .arg(QLatin1Char('"') + person.name + QLatin1Char('"'), QLatin1Char('"') + person.password + QLatin1Char('"')));
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        QTRY_VERIFY(!handOff);
        QCOMPARE(site->logins().size(), 1);
        QCOMPARE(parts->session()->account(), person.name);
        QCOMPARE(parts->session()->account(), person.name);
        QCOMPARE(parts->session()->taobaoAccount(), account.taobao);
        const QList<TrialSite::Application> applied = runOnePage();
        QVERIFY(!applied.isEmpty());
        for (const TrialSite::Application& a : applied)
            QCOMPARE(a.account, person.name);
        // Recorded for that account too.
        QSqlQuery q(Database::handle());
        QVERIFY(q.exec(QStringLiteral("select distinct muser from tbSucess")));
        QStringList users;
        while (q.next())
            users << q.value(0).toString();
        QCOMPARE(users, QStringList{person.name});
    }

    // With the names empty, the click must give one message, open no window and leave the state
    // alone.
    void loginInBrowserNeedsTheAccount()
    {
        fill(QString(), QString(), QString());
        click(QStringLiteral("在浏览器中登录"));
        QCOMPARE(messages.size(), 1);
        QVERIFY(!panel->handOffWindow());
        QCOMPARE(state(), kNotLoggedIn);
    }

    // A password the site refused 3 times in a row: the 3rd failure offers the hand-off.
    void threeRefusalsOfferTheHandOff()
    {
        fill(account.name, account.taobao, QStringLiteral("wrong"));
        for (int attempt = 1; attempt <= 3; ++attempt) {
            click(QStringLiteral("登录"));
            QTRY_COMPARE_WITH_TIMEOUT(state(), kFailed, kWait);
            QCOMPARE(button(QStringLiteral("手动登录"))->isVisible(), attempt == 3);
        }
        // Three logins on record show that the rounds each reached the site, and that no attempt
        // was repeated behind the scenes.
        QCOMPARE(site->logins().size(), 3);
        // A success starts the count again.
        click(QStringLiteral("手动登录"));
        QVERIFY(panel->handOffWindow());
        fill(account.name, account.taobao, account.password);
        click(QStringLiteral("登录"));
        // A login through the form takes over from an open hand-off: its window must be gone or
        // hidden as soon as the click returns.
        QVERIFY(!panel->handOffWindow() || !panel->handOffWindow()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        // The failure count is stored with the kept session. After two or more refusals and then a
        // success it must read 0 again.
        QCOMPARE(KeptSession::load(keptFolder(), account.name)->failedLogins, 0);
    }

    // A login's session is kept sealed; the next start takes it up without a login form.
    void keptSessionReusedByTheNextStart()
    {
        fill(account.name, account.taobao, account.password);
        click(QStringLiteral("登录"));
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        const QByteArray token = sessionToken(runOnePage().first().cookieHeader);
        QVERIFY(!token.isEmpty());

        // Sealed, owner-only, no cookie in the clear.
        const QStringList files = QDir(keptFolder()).entryList({QStringLiteral("*.session")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(keptFolder() + QLatin1Char('/') + files.first());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(PasswordVault::isSealed(bytes));
        QVERIFY(!bytes.contains(token));
        QVERIFY(!bytes.contains(TrialSite::kSessionCookie));
        QVERIFY(!bytes.contains(account.name.toUtf8()));
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
        QCOMPARE(QFileInfo(keptFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFileDevice::Permissions());

        site->clearRecords();
        restart();
        panel->resumeKeptSession();
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        QVERIFY(site->logins().isEmpty());
        QCOMPARE(edit(0)->text(), account.name);
        QCOMPARE(parts->session()->account(), account.name);
        QCOMPARE(parts->session()->taobaoAccount(), account.taobao);
        QVERIFY(buttons->startButton()->isEnabled());
        const QList<TrialSite::Application> applied = runOnePage();
        QVERIFY(!applied.isEmpty());
        for (const TrialSite::Application& a : applied)
            QCOMPARE(sessionToken(a.cookieHeader), token);
        QVERIFY(site->logins().isEmpty());
    }

    // The site ended the kept session: the password follows (typed or saved), else the
    // panel says the login expired; the dead session is never tried again.
    void keptSessionTheSiteExpired_data()
    {
        QTest::addColumn<bool>("passwordSaved");
        QTest::newRow("password saved") << true;
        QTest::newRow("no password") << false;
    }
    void keptSessionTheSiteExpired()
    {
        QFETCH(bool, passwordSaved);
        fill(account.name, account.taobao, account.password);
        click(QStringLiteral("登录"));
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        site->endSessions();
        site->clearRecords();
        if (passwordSaved) {
            parts->set(SettingKey::LoginUser, account.name);
            parts->set(SettingKey::LoginPassword, account.password);
        }
        restart();
        panel->resumeKeptSession();
        if (passwordSaved) {
            QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
            QCOMPARE(site->logins().size(), 1);
            QVERIFY(site->logins().first().accepted);
            QVERIFY(!runOnePage().isEmpty());
            QVERIFY(KeptSession::load(keptFolder(), account.name).has_value());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(state(), kNotLoggedIn, kWait);
            QVERIFY2(panel->reason().contains(QStringLiteral("过期")), qPrintable(panel->reason()));
            QVERIFY(site->logins().isEmpty());
            QVERIFY(!parts->session());
            QVERIFY(!KeptSession::load(keptFolder(), account.name).has_value());
        }
    }

    // "退出登录" lets the session go and forgets the kept one: the next start asks again.
    void logoutForgetsTheKeptSession()
    {
        fill(account.name, account.taobao, account.password);
        QVERIFY(!button(QStringLiteral("退出登录"))->isVisible());
        click(QStringLiteral("登录"));
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        QVERIFY(KeptSession::load(keptFolder(), account.name).has_value());
        QSignalSpy out(panel, &LoginPanel::loggedOut);
        click(QStringLiteral("退出登录"));
        QCOMPARE(out.size(), 1);
        QCOMPARE(state(), kNotLoggedIn);
        QVERIFY(!parts->session());
        QVERIFY(!buttons->startButton()->isEnabled());
        QVERIFY(!button(QStringLiteral("退出登录"))->isVisible());
        QVERIFY(!KeptSession::load(keptFolder(), account.name).has_value());
        QVERIFY(QDir(keptFolder()).entryList({QStringLiteral("*.session")}, QDir::Files).isEmpty());

        restart();
        panel->resumeKeptSession();
        QCOMPARE(state(), kNotLoggedIn);
        QVERIFY(!parts->session());
    }

    // A session that can't be kept (no room for its file) is said once, with why: the keeper
    // tries again at each change without a word, until it is kept; failing again after that
    // is said again.
    void keptSessionThatCantBeKept()
    {
        QVERIFY(QDir().mkpath(QFileInfo(keptFolder()).absolutePath()));
        QFile blocker(keptFolder());   // a file where its folder goes
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy notKept(panel, &LoginPanel::keptSessionNotSaved);
        fill(account.name, account.taobao, account.password);
        click(QStringLiteral("登录"));
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        QCOMPARE(notKept.size(), 1);
        QCOMPARE(notKept.first().first().toString(), QStringLiteral("cannot make the folder %1").arg(keptFolder()));
        WebSession* session = parts->session();
        SessionKeeper* keeper = SessionKeeper::of(session);
        QVERIFY(keeper && keeper->lastSaveFailed());
        int changes = 0;
        auto changeAndSave = [&] {
            // As the site renewing a cookie does.
            QNetworkCookie cookie(QByteArrayLiteral("seen"), QByteArray::number(++changes));
            cookie.setDomain(QUrl(site->rootUrl()).host());
            cookie.setPath(QStringLiteral("/"));
            session->manager()->cookieJar()->insertCookie(cookie);
            keeper->flush();
        };
        changeAndSave();
        QCOMPARE(notKept.size(), 1);
        QVERIFY(QFile::remove(keptFolder()));
        changeAndSave();
        QVERIFY(!keeper->lastSaveFailed());
        QVERIFY(KeptSession::load(keptFolder(), account.name).has_value());
        QVERIFY(QFile::remove(KeptSession::fileFor(keptFolder(), account.name)));
        QVERIFY(QDir().mkdir(KeptSession::fileFor(keptFolder(), account.name)));   // nothing can be put in its place
        changeAndSave();
        QCOMPARE(notKept.size(), 2);
        QVERIFY(messages.isEmpty());   // no box: the window's notice line says it
    }

    // Without the key that sealed it a kept session opens nothing; another key neither.
    void keptSessionNeedsTheKey()
    {
        fill(account.name, account.taobao, account.password);
        click(QStringLiteral("登录"));
        QTRY_COMPARE_WITH_TIMEOUT(state(), kLoggedIn, kWait);
        QVERIFY(KeptSession::load(keptFolder(), account.name).has_value());
        const QString key = PasswordVault::keyFile();
        QVERIFY(QFile::exists(key));
        QVERIFY(QFile::remove(key));
        // The session file is still there; only the key is gone, and that alone must make it
        // unreadable.
        QVERIFY(!KeptSession::load(keptFolder(), account.name).has_value());
        QVERIFY(!PasswordVault::protect("x").isEmpty());   // a new key now
        QVERIFY(!KeptSession::load(keptFolder(), account.name).has_value());
        site->clearRecords();
        restart();
        panel->resumeKeptSession();
        QCOMPARE(state(), kNotLoggedIn);
        // A session that can't be opened must cost no request to the site.
        QVERIFY(site->requests().isEmpty());
    }
};

// Widgets and the web engine need a full QApplication, which this macro creates. The .moc include
// after it is needed because the Q_OBJECT class lives in this .cpp.
QTEST_MAIN(TestHandOff)
#include "test_handoff.moc"
