// The run against a misbehaving site, in the window with the real engine over loopback:
// expired sessions, changed pages, the history, the pause between applications, the daily
// limit, the back-off, and the counts and export at the end.
#include "core/base/clock.h"
#include "support/appparts.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/net/netlimits.h"
#include "core/run/resultrows.h"
#include "core/run/trialrun.h"
#include "core/session/websession.h"
#include "core/settings/settingsstore.h"
#include "core/settings/settingskeys.h"
#include "core/store/database.h"
#include "core/store/history.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/resultstable.h"
#include "gui/pages/runcontrols.h"
#include "gui/pages/triallistpage.h"
#include "site/trialsite.h"
#include "tests/support/dblocker.h"
#include "tests/support/runwait.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QAbstractButton>
#include <QMessageBox>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QProgressBar>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {
const QString kLoggedIn = QStringLiteral("<font color='yellow'>状态:已登录</font>");
const QString kFailed = QStringLiteral("<font color='yellow'>状态:登录失败</font>");
const QString kApplyingState = QStringLiteral("<font color='red' size=4><B>商品正在申请中</B></font>");
constexpr int kWait = 30000;
}

class TestRunPolicies : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<TrialSite> site;
    std::unique_ptr<AppParts> parts;
    std::unique_ptr<QWidget> window;
    LoginPanel* panel = nullptr;
    RunControls* buttons = nullptr;
    QStringList messages;
    QList<int> waits;

    TrialSite::Account account() const { return site->accounts().first(); }
    QString panelState() const
    {
        for (QLabel* l : panel->findChildren<QLabel*>())
            if (l->text().contains(QStringLiteral("状态:")))
                return l->text();
        return QString();
    }
    // Logs in through the login panel, as the user does.
    bool login()
    {
        const QList<QLineEdit*> edits = panel->findChildren<QLineEdit*>();
        edits.at(0)->setText(account().name);
        edits.at(1)->setText(account().taobao);
        edits.at(2)->setText(account().password);
        panel->findChild<QPushButton*>()->click();
        QDeadlineTimer deadline(kWait);
        while (panelState() != kLoggedIn && !deadline.hasExpired())
            QTest::qWait(20);
        return panelState() == kLoggedIn;
    }
    // The listing's ids in run order over the first pages, the items with every detail.
    QStringList readable(int pages = -1) const
    {
        QList<TrialSite::Item> items = site->listed(0, 1, 1);
        if (pages >= 0)
            items = items.mid(0, pages * site->itemsPerPage());
        QStringList ids;
        for (const TrialSite::Item& item : items)
            if (!item.missingMarker)
                ids << item.id;
        return ids;
    }
    QStringList acceptedIds() const
    {
        QStringList ids;
        for (const TrialSite::Application& a : site->applications())
            if (a.accepted)
                ids << a.id;
        return ids;
    }
    QSet<QString> itemPagesRequested() const
    {
        QSet<QString> ids;
        static const QRegularExpression itemPath(QStringLiteral("^/(\\d+)\\.html$"));
        for (const TrialSite::Request& r : site->requests())
            if (const auto m = itemPath.match(r.path); m.hasMatch())
                ids.insert(m.captured(1));
        return ids;
    }
    QStringList recorded() const
    {
        QSqlQuery q(Database::handle());
        q.exec(QStringLiteral("select msucess,muser,mdate from tbSucess order by mid"));
        QStringList rows;
        while (q.next())
            rows << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        return rows;
    }
    int countOn(const QDate& day) const
    {
        int count = -1;
        History::countOn(Database::handle(), account().name, day, &count);
        return count;
    }
    static void onlyPages(TrialListPage& page, int pages)
    {
        page.m_onlyPagesCheck->setChecked(true);
        page.m_onlyPagesEdit->setText(QString::number(pages));
    }
    static QString cell(const TrialListPage& page, int row, int column)
    {
        return page.m_resultTable->text(row, column);
    }

private Q_SLOTS:
    void initTestCase()
    {
        NetLimits::Limits quick;
        quick.pageFetchMs = 2000;
        quick.pixmapFetchMs = 1000;
        quick.applyReplyMs = 2000;
        quick.itemPageLoadMs = 4000;
        NetLimits::setForTesting(quick);
        AppClock::setWaitForTesting([this](int ms) { waits << ms; });
    }
    void cleanupTestCase()
    {
        AppClock::setWaitForTesting({});
    }
    void init()
    {
        env = std::make_unique<TestEnv>();
        QVERIFY(Database::open());
        site = std::make_unique<TrialSite>(7);
        site->setItemCount(40);
        site->setItemsPerPage(6);
        QVERIFY(site->listen());
        parts = std::make_unique<AppParts>(env->settingsFile());
        parts->useSite(*site);
        parts->set(SettingKey::ExcludeFilterOn, 0);
        parts->set(SettingKey::RequireFilterOn, 0);
        parts->set(SettingKey::PriceFilterOn, 0);
        parts->set(SettingKey::RunDelayMs, 0);
        parts->set(SettingKey::RunDailyMax, 0);
        parts->set(SettingKey::AutoLogin, 0);
        messages.clear();
        waits.clear();
        MessageRouting::setMessageSink([this](const QString&, const QString& text, QWidget*) { messages << text; });
        window = std::make_unique<QWidget>();
        panel = new LoginPanel(parts->settings, parts->sessions, window.get());
        buttons = new RunControls(parts->sessions, window.get());
        QVERIFY(login());
        site->clearRecords();
    }
    void cleanup()
    {
        MessageRouting::setMessageSink({});
        AppClock::setNowForTesting({});
        window.reset();
        parts.reset();
        site.reset();
        Database::handle().close();
        env.reset();
    }

    // An expired session is renewed: one login more per expiry, every item applied for once.
    void expiredSessionRenewed_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("expireAfter");
        QTest::addColumn<int>("items");
        QTest::newRow("请先登录, 200 applications, every 20") << int(TrialSite::NotLoggedIn::Json) << 20 << 206;
        QTest::newRow("the login page, every 4") << int(TrialSite::NotLoggedIn::LoginPage) << 4 << 40;
        QTest::newRow("a redirect to the login, every 4") << int(TrialSite::NotLoggedIn::Redirect) << 4 << 40;
    }
    void expiredSessionRenewed()
    {
        QFETCH(int, answer);
        QFETCH(int, expireAfter);
        QFETCH(int, items);
        site->setItemCount(items);
        site->setItemsPerPage(30);
        site->setNotLoggedInAnswer(TrialSite::NotLoggedIn(answer));
        site->setSessionExpiresAfter(expireAfter);
        const QStringList ids = readable();
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        // What the state says as each application goes out: "logging in again" is over by then.
        QStringList states;
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] { states << page.m_stateLabel->text(); });
        QVERIFY(RunWait::startAndSettle(page));

        QCOMPARE(acceptedIds(), ids);
        QVERIFY(messages.isEmpty());
        QCOMPARE(states.size(), site->applications().size());
        QCOMPARE(QSet<QString>(states.cbegin(), states.cend()), QSet<QString>{kApplyingState});
        const int renewals = (int(ids.size()) - 1) / expireAfter;
        QCOMPARE(site->logins().size(), renewals);
        QCOMPARE(site->applications().size(), ids.size() + renewals);
        for (const TrialSite::Login& l : site->logins()) {
            QVERIFY(l.accepted);
            QCOMPARE(l.username, account().name);
        }
        page.m_showUnappliedCheck->setChecked(false);
        QCOMPARE(page.m_resultTable->shownRows(), ids.size());
        for (int r = 0; r < ids.size(); ++r)
            QCOMPARE(cell(page, r, 6), QStringLiteral("申请成功"));
        QCOMPARE(panelState(), kLoggedIn);
        QCOMPARE(page.m_stateLabel->text(), QStringLiteral("<font size=4 color='red'><B>采集完所有商品,程序停止</B></font>"));
        if (ids.size() >= 200)
            QCOMPARE(renewals, 9);
    }

    // The user logs in again while the run's session is logging in again, and the newer
    // login succeeds first: the older session is let go, but the run waiting on it still
    // hears how its login ended and goes on.
    void loginPressedWhileRenewing()
    {
        site->setItemCount(10);
        site->setItemsPerPage(30);
        site->setSessionExpiresAfter(3);
        const QStringList ids = readable();
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        int step = 0;
        connect(site.get(), &TrialSite::requestHandled, &page, [&](const TrialSite::Request& r) {
            if (step == 0 && r.method == "POST" && r.path == QLatin1String("/")) {
                // The run's session renews: its page will come late, the user presses "登录".
                TrialSite::Fault late;
                late.latencyMs = 1500;
                site->setFault(TrialSite::Route::LoginPage, late);
                QTimer::singleShot(0, panel->findChild<QPushButton*>(), &QPushButton::click);
                step = 1;
            } else if (step == 1 && r.method == "GET" && r.path == QLatin1String("/")) {
                site->clearFaults();   // the newer login's page comes at once
                step = 2;
            }
        });
        QVERIFY(RunWait::startAndSettle(page));
        QCOMPARE(step, 2);
        QCOMPARE(acceptedIds(), ids);
        QVERIFY(!page.runActive());
        QCOMPARE(page.m_stateLabel->text(), QStringLiteral("<font size=4 color='red'><B>采集完所有商品,程序停止</B></font>"));
        QCOMPARE(panelState(), kLoggedIn);
    }

    // The session expired and logging in again is refused: the run stops.
    void sessionLostStopsTheRun()
    {
        site->setSessionExpiresAfter(3);
        site->setLoginLimit(1);   // the panel's login took it
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        QVERIFY(RunWait::startAndSettle(page));

        QCOMPARE(messages, QStringList{Messages::sessionLost()});
        QCOMPARE(panelState(), kFailed);
        QCOMPARE(site->applications().size(), 4);
        QCOMPARE(site->logins().size(), 1);
        QVERIFY(!site->logins().first().accepted);
        // The items before were applied for; the last one failed, and its row says why.
        QCOMPARE(page.m_resultTable->shownRows(), 4);
        QCOMPARE(cell(page, 3, 6), QStringLiteral("失败：登录已失效"));
        for (int r = 0; r < 3; ++r)
            QCOMPARE(cell(page, r, 6), QStringLiteral("申请成功"));
        QVERIFY(!buttons->startButton()->isEnabled());
        QVERIFY(!buttons->pauseButton()->isEnabled());
        QVERIFY(!page.runActive());
        QCOMPARE(page.m_progress.summary().text(), QStringLiteral("申请成功3 已申请0 拒绝0 失败1 过滤0 无法读取0 跳过0"));
    }

    // An answer that only looks like a lost session (here every application is redirected to
    // the login address) while the site's page shows the login: a refusal of the item. No
    // login, no second application; three alike stop the run with what the site did.
    void loginPageWhileLoggedInIsARefusal()
    {
        TrialSite::Fault redirect;
        redirect.redirectTo = QStringLiteral("/?ReturnUrl=%2FHome%2FApply");
        site->setFault(TrialSite::Route::Apply, redirect);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        QVERIFY(RunWait::startAndSettle(page));
        QVERIFY(site->logins().isEmpty());
        QCOMPARE(site->applications().size(), 3);
        const QSet<QString> ids{site->applications().at(0).id, site->applications().at(1).id, site->applications().at(2).id};
        QCOMPARE(ids.size(), 3);
        QCOMPARE(messages, QStringList{Messages::accountRefused(QStringLiteral("跳转到登录页"))});
        QCOMPARE(panelState(), kLoggedIn);
        QVERIFY(buttons->startButton()->isEnabled());
        QCOMPARE(page.m_progress.summary().text(), QStringLiteral("申请成功0 已申请0 拒绝3 失败0 过滤0 无法读取0 跳过0"));
        QVERIFY(recorded().isEmpty());
    }

    // The site refuses the account (its quota, a ban): the run stops with the site's words in
    // the state box and one message box, and records nothing of it. Words that can only be
    // about the account stop at once; words that may be about the item wait for a second item
    // refused alike.
    void accountRefusalStopsTheRun_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<int>("sent");
        QTest::newRow("quota used up, confirmed by the next item") << "今日申请次数已用完" << 5;
        QTest::newRow("restricted account") << "您的账号已被限制申请" << 4;
    }
    void accountRefusalStopsTheRun()
    {
        QFETCH(QString, words);
        QFETCH(int, sent);
        site->setRefusal(4, 0, words);
        const QStringList ids = readable();
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        QVERIFY(RunWait::startAndSettle(page));
        QCOMPARE(page.run()->end(), RunEnd::AccountRefused);
        QCOMPARE(site->applications().size(), sent);
        QCOMPARE(messages, QStringList{Messages::accountRefused(words)});
        QVERIFY2(page.m_stateLabel->text().contains(words), qPrintable(page.m_stateLabel->text()));
        page.m_showUnappliedCheck->setChecked(false);
        QCOMPARE(page.m_resultTable->shownRows(), sent);
        for (int r = 3; r < sent; ++r)
            QCOMPARE(cell(page, r, 6), words);
        const QString today = AppClock::today().toString(QStringLiteral("yyyy-MM-dd"));
        QStringList rows;
        for (const QString& id : ids.mid(0, 3))
            rows << QStringLiteral("%1 %2 %3").arg(id, account().name, today);
        QCOMPARE(recorded(), rows);
        QCOMPARE(page.m_progress.summary().text(), QStringLiteral("申请成功3 已申请0 拒绝%1 失败0 过滤0 无法读取%2 跳过0")
                                                       .arg(sent - 3)
                                                       .arg(page.run()->summary().unreadable));
        QVERIFY(buttons->startButton()->isEnabled());
    }

    // An item's own refusal never ends the run, whatever its words: the item's applicant cap,
    // or "applied for today" (recorded as applied before, as the site says).
    void itemRefusalsDoNotStopTheRun_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("recordedLess");
        QTest::newRow("the item's applicant cap") << "本商品申请人数已达上限" << "本商品申请人数已达上限" << 1;
        QTest::newRow("applied for today") << "您今天已申请过该商品" << "已申请" << 0;
    }
    void itemRefusalsDoNotStopTheRun()
    {
        QFETCH(QString, words);
        QFETCH(QString, status);
        QFETCH(int, recordedLess);
        site->setRefusal(2, 2, words);
        const QStringList ids = readable(2);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        onlyPages(page, 2);
        QVERIFY(RunWait::startAndSettle(page));
        QCOMPARE(page.run()->end(), RunEnd::Walked);
        QVERIFY(messages.isEmpty());
        QCOMPARE(site->applications().size(), ids.size());
        page.m_showUnappliedCheck->setChecked(false);
        QCOMPARE(cell(page, 1, 6), status);
        QCOMPARE(recorded().size(), ids.size() - recordedLess);
    }

    // A refusal naming the login while the session is fine: the site's page shows the login,
    // so the item alone was refused. No login, no second application; the run goes on.
    void refusalNamingTheLoginIsJudgedByTheSite()
    {
        const QString words = QStringLiteral("该商品仅限绑定淘宝账号的会员申请，请登录后台绑定");
        site->setRefusal(2, 2, words);
        const QStringList ids = readable(1);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        onlyPages(page, 1);
        QVERIFY(RunWait::startAndSettle(page));
        QVERIFY(site->logins().isEmpty());
        QCOMPARE(site->applications().size(), ids.size());
        QVERIFY(messages.isEmpty());
        QCOMPARE(cell(page, 1, 6), words);
        QCOMPARE(page.m_progress.summary().text(),
                 QStringLiteral("申请成功%1 已申请0 拒绝1 失败0 过滤0 无法读取%2 跳过0")
                     .arg(ids.size() - 1)
                     .arg(site->itemsPerPage() - ids.size()));
        QCOMPARE(page.m_stateLabel->text(), QStringLiteral("<font size=4 color='red'><B>采集完所有商品,程序停止</B></font>"));
        QCOMPARE(recorded().size(), ids.size() - 1);
    }

    // The run applies, records and counts for the account its session logged in with:
    // neither the settings dialog nor the login panel's fields change that during a run.
    void runAccountIsTheSessionsAccount()
    {
        site->setItemsPerPage(30);
        site->setSessionExpiresAfter(4);   // the session logs in again during the run
        // The account name changed in 功能设置 while logged in.
        parts->set(SettingKey::LoginUser, QStringLiteral("somebody-else"));
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        const QList<QLineEdit*> edits = panel->findChildren<QLineEdit*>();
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] {
            // Typed into the login panel during the run.
            edits.at(0)->setText(QStringLiteral("typed-user"));
            edits.at(1)->setText(QStringLiteral("typed-taobao"));
        });
        QVERIFY(RunWait::startAndSettle(page));
        QVERIFY(site->logins().size() >= 2);
        for (const TrialSite::Login& l : site->logins())
            QCOMPARE(l.username, account().name);
        int withoutSession = 0;
        for (const TrialSite::Application& a : site->applications()) {
            // The ones the site answered "请先登录" came before a renewal.
            if (a.account.isEmpty())
                ++withoutSession;
            else
                QCOMPARE(a.account, account().name);
            QCOMPARE(a.taobao, QLatin1Char('"') + account().taobao + QLatin1Char('"'));
        }
        QCOMPARE(withoutSession, site->logins().size());
        QVERIFY(page.m_resultTable->shownRows() > 4);
        for (int r = 0; r < page.m_resultTable->shownRows(); ++r)
            QCOMPARE(cell(page, r, 7), account().name);
        QVERIFY(!recorded().isEmpty());
        for (const QString& row : recorded())
            QCOMPARE(row.section(QLatin1Char(' '), 1, 1), account().name);
        QVERIFY(page.m_userLabel->text().contains(account().name));
        QCOMPARE(parts->settings.text(SettingKey::LoginUser), QStringLiteral("somebody-else"));
    }

    // The run's session fails to log in again while the user's newer login succeeds: the
    // newer one stays logged in, and Start follows it.
    void failedRenewalLeavesANewerLoginAlone()
    {
        site->setItemCount(10);
        site->setItemsPerPage(30);
        site->setSessionExpiresAfter(3);
        site->setLoginLimit(1);   // the panel's login took it: the run's renewal is refused
        QPointer<WebSession> first = parts->session();
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        int step = 0;
        QByteArray runSession;   // the run's session cookie, as its renewal sends it
        static const QRegularExpression token(QStringLiteral("mlsid=[0-9a-f]+"));
        connect(site.get(), &TrialSite::requestHandled, &page, [&](const TrialSite::Request& r) {
            if (step == 0 && r.method == "POST" && r.path == QLatin1String("/")) {
                // The run's renewal was refused; its page will come late, the user logs in anew.
                runSession = token.match(QString::fromLatin1(r.cookieHeader)).captured(0).toLatin1();
                site->setLoginLimit(0);
                TrialSite::Fault late;
                late.latencyMs = 1500;
                site->setFault(TrialSite::Route::LoginPage, late);
                QTimer::singleShot(0, panel->findChild<QPushButton*>(), &QPushButton::click);
                step = 1;
            } else if (step == 1 && r.method == "GET" && r.path == QLatin1String("/") && !runSession.isEmpty()
                       && r.cookieHeader.contains(runSession)) {
                site->clearFaults();   // the run's page is held back; the newer login's comes at once
                step = 2;
            }
        });
        QSignalSpy newer(panel, &LoginPanel::loggedIn);
        QVERIFY(RunWait::startAndSettle(page));
        QCOMPARE(step, 2);
        QCOMPARE(messages, QStringList{Messages::sessionLost()});
        QVERIFY(!page.runActive());
        QCOMPARE(newer.size(), 1);   // decided before the run's renewal failed
        QVERIFY(parts->session() && parts->session() != first.data());
        QVERIFY(parts->session()->isLoggedIn());
        QCOMPARE(panelState(), kLoggedIn);
        QVERIFY(buttons->startButton()->isEnabled());
        // The run's own session is gone once the run let it go.
        QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWait);
    }

    // The limit is today's: a run that crosses midnight counts the new day from nothing.
    void dailyLimitAcrossMidnight()
    {
        parts->set(SettingKey::RunDailyMax, 4);
        site->setItemsPerPage(30);
        const QDate day(2026, 3, 14);
        QDateTime now(day, QTime(23, 59, 59));
        AppClock::setNowForTesting([&now] { return now; });
        // Two applications earlier that day.
        for (const QString& id : {QStringLiteral("x1"), QStringLiteral("x2")}) {
            History::Slot slot;
            QVERIFY(History::takeSlot(Database::handle(), account().name, id, 0, day, &slot).done());
            QVERIFY(History::recordAccepted(Database::handle(), slot, account().name, id, day).done());
        }
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] { now = QDateTime(day.addDays(1), QTime(0, 0, 1)); });
        QVERIFY(RunWait::startAndSettle(page));
        // One more before midnight, then four on the new day.
        QCOMPARE(acceptedIds(), readable().mid(0, 5));
        QCOMPARE(countOn(day), 3);
        QCOMPARE(countOn(day.addDays(1)), 4);
        QVERIFY(page.m_stateLabel->text().contains(QStringLiteral("已达到今日申请上限")));
    }

    void changedPagesStopTheRun_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("item pages in a new layout") << "layout";
    }
    void changedPagesStopTheRun()
    {
        QFETCH(QString, fault);
        const bool layout = fault == QLatin1String("layout");
        if (layout)
            site->setNewItemLayout(true);
        else
            site->setEmptyListPage(1);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        QVERIFY(RunWait::startAndSettle(page));

        QCOMPARE(messages, QStringList{Messages::pagesChanged()});
        if (layout) {
            QVERIFY(site->applications().isEmpty());
            const QStringList firstFive = readable().mid(0, 5);
            QCOMPARE(itemPagesRequested(), QSet<QString>(firstFive.begin(), firstFive.end()));
            QCOMPARE(page.m_progress.summary().text(), QStringLiteral("申请成功0 已申请0 拒绝0 失败0 过滤0 无法读取5 跳过0"));
        } else {
            QVERIFY(site->applications().isEmpty());
            for (const TrialSite::Request& r : site->requests())
                QVERIFY2(!r.query.contains(QLatin1String("pg=2")), qPrintable(r.query));
        }
        // The unreadable items are rows that say so.
        QCOMPARE(page.m_resultTable->shownRows(), layout ? 5 : 0);
        for (int r = 0; r < page.m_resultTable->shownRows(); ++r)
            QCOMPARE(cell(page, r, 6), QStringLiteral("未申请：商品信息不全"));
        QVERIFY(buttons->startButton()->isEnabled());
        QVERIFY(!buttons->pauseButton()->isEnabled());
    }

    void historyAcrossRuns()
    {
        const QStringList first = readable(1);
        QVERIFY(first.size() >= 4);
        // Applied for elsewhere before: the site answers "已申请", which is recorded as well.
        QVERIFY(!RunWait::apply(*parts->session(), first.at(1), QStringLiteral("x")).body.isEmpty());
        site->clearRecords();
        const QString today = AppClock::today().toString(QStringLiteral("yyyy-MM-dd"));
        {
            TrialListPage page(parts->settings, parts->sessions, parts->phrases);
            buttons->follow(&page);
            onlyPages(page, 1);
            QVERIFY(RunWait::startAndSettle(page));
            page.m_showUnappliedCheck->setChecked(false);
            QCOMPARE(cell(page, 1, 6), QStringLiteral("已申请"));
            QCOMPARE(page.m_progress.summary().text(),
                     QStringLiteral("申请成功%1 已申请1 拒绝0 失败0 过滤0 无法读取%2 跳过0")
                         .arg(first.size() - 1)
                         .arg(site->itemsPerPage() - first.size()));
        }
        QStringList rows;
        for (const QString& id : first)
            rows << QStringLiteral("%1 %2 %3").arg(id, account().name, today);
        QCOMPARE(recorded(), rows);

        // A later run neither loads, applies for nor lists them.
        site->clearRecords();
        TrialListPage again(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&again);
        onlyPages(again, 1);
        QVERIFY(RunWait::startAndSettle(again));
        QVERIFY(site->applications().isEmpty());
        QVERIFY(!itemPagesRequested().intersects(QSet<QString>(first.begin(), first.end())));
        QCOMPARE(again.m_resultTable->shownRows(), site->itemsPerPage() - first.size());   // the unreadable ones
        again.m_showUnappliedCheck->setChecked(false);
        QCOMPARE(again.m_resultTable->shownRows(), 0);
        QCOMPARE(again.m_progress.summary().text(),
                 QStringLiteral("申请成功0 已申请0 拒绝0 失败0 过滤0 无法读取%1 跳过%2")
                     .arg(site->itemsPerPage() - first.size())
                     .arg(first.size()));
        QCOMPARE(recorded(), rows);

        // A dry run that ignores the history counts what it would apply for, and records nothing.
        RunChoices choices;
        choices.listTemplate = site->listTemplate();
        choices.rootUrl = site->rootUrl();
        choices.pageLimit = true;
        choices.pageLimitText = QStringLiteral("1");
        choices.reapply = true;
        choices.dryRun = true;
        TrialRun dry(parts->session(), RunWait::parameters(choices, site->loginUrl()));
        QVERIFY(RunWait::startAndSettle(dry));
        QCOMPARE(dry.summary().skipped, 0);
        QCOMPARE(dry.summary().wouldApply, first.size());
        QCOMPARE(recorded(), rows);
        QVERIFY(site->applications().isEmpty());
    }

    // The session ends just before an item applied for elsewhere: the send that met the
    // dead session was not taken, so the "已申请" after logging in again is the earlier
    // application's, not this run's (found by the month's simulation).
    void alreadyAfterLoggingInAgain()
    {
        const QStringList first = readable(1);
        QVERIFY(first.size() >= 2);
        QVERIFY(!RunWait::apply(*parts->session(), first.at(1), QStringLiteral("x")).body.isEmpty());
        site->clearRecords();
        site->setSessionExpiresAfter(2);   // the elsewhere one and first.at(0)
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        onlyPages(page, 1);
        QVERIFY(RunWait::startAndSettle(page));
        QVERIFY(!site->logins().isEmpty());
        page.m_showUnappliedCheck->setChecked(false);
        QCOMPARE(cell(page, 0, 6), QStringLiteral("申请成功"));
        QCOMPARE(cell(page, 1, 6), QStringLiteral("已申请"));
        QCOMPARE(page.m_progress.summary().already, 1);
        QCOMPARE(page.m_progress.summary().applied, int(first.size()) - 1);
    }

    // Another program holds the history's file for a moment: the run waits in its own state
    // (the window stays live meanwhile), then records and goes on; nothing is lost.
    void historyLockedAMoment()
    {
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        onlyPages(page, 1);
        DatabaseLocker locker(Database::handle().databaseName(), 1200);
        bool started = false;
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] {
            if (std::exchange(started, true))
                return;
            locker.start();
            locker.locked.acquire();
        });
        QStringList states;
        int ticks = 0;
        QTimer live;
        live.setInterval(50);
        connect(&live, &QTimer::timeout, &page, [&] {
            ++ticks;
            if (page.run() && page.run()->state().phase == RunState::Phase::Waiting
                && page.run()->state().wait == RunState::Wait::Database)
                states << page.m_stateLabel->text();
        });
        live.start();
        QVERIFY(RunWait::startAndSettle(page));
        locker.wait();
        QCOMPARE(page.run()->end(), RunEnd::Walked);
        QCOMPARE(acceptedIds(), readable(1));
        QCOMPARE(recorded().size(), readable(1).size());
        // The lock was waited for by the run, not by the window: it went on ticking.
        QVERIFY2(!states.isEmpty(), "the run said it waits for the file");
        QVERIFY(states.first().contains(QStringLiteral("申请记录正被另一个程序使用")));
        QVERIFY2(ticks >= 15, qPrintable(QString::number(ticks)));
    }

    // A pause is honoured in every state: a wait ends at once, a request under way (a login
    // again, an item page) finishes first; nothing is sent after it was asked for, and the
    // run goes on where it stopped.
    void pauseIsHonouredInEveryState_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("a back-off") << "backoff";
        QTest::newRow("a slow-down") << "slowdown";
        QTest::newRow("logging in again") << "login";
        QTest::newRow("an item page under way") << "item";
    }
    void pauseIsHonouredInEveryState()
    {
        QFETCH(QString, during);
        AppClock::setWaitForTesting({});   // the waits are real here, and short
        const auto restore = qScopeGuard([this] { AppClock::setWaitForTesting([this](int ms) { waits << ms; }); });
        RunChoices choices;
        choices.listTemplate = site->listTemplate();
        choices.rootUrl = site->rootUrl();
        choices.pageLimit = true;
        choices.pageLimitText = QStringLiteral("1");
        choices.backoffFirstMs = 400;
        choices.backoffMaxMs = 400;
        RunState::Phase at = RunState::Phase::Waiting;
        if (during == QLatin1String("backoff")) {
            TrialSite::Fault broken;
            broken.nonJson = true;
            broken.firstOnly = 3;
            site->setFault(TrialSite::Route::Apply, broken);
        } else if (during == QLatin1String("slowdown")) {
            site->setRefusal(2, 2, QStringLiteral("操作过于频繁，请稍后再试"));
        } else if (during == QLatin1String("login")) {
            site->setSessionExpiresAfter(2);
            TrialSite::Fault slow;
            slow.latencyMs = 300;
            site->setFault(TrialSite::Route::LoginForm, slow);
            at = RunState::Phase::LoggingInAgain;
        } else {
            TrialSite::Fault slow;
            slow.latencyMs = 300;
            site->setFault(TrialSite::Route::Item, slow);
            at = RunState::Phase::ReadingItem;
        }
        TrialRun run(parts->session(), RunWait::parameters(choices, site->loginUrl()));
        qsizetype sentAtPause = -1;
        RunState::Phase right = RunState::Phase::Idle;
        connect(&run, &TrialRun::stateChanged, this, [&](const RunState& state) {
            if (sentAtPause >= 0 || state.phase != at || (during == QLatin1String("item") && site->applications().isEmpty()))
                return;
            sentAtPause = site->applications().size();
            // Asked from the event loop, as the pause button does.
            QTimer::singleShot(0, &run, [&] {
                run.requestPause();
                right = run.state().phase;
            });
        });
        run.start();
        QVERIFY(RunWait::settled(run));
        QCOMPARE(run.state().phase, RunState::Phase::Paused);
        QVERIFY(sentAtPause >= 0);
        // A wait ends at once; a request finishes first.
        QCOMPARE(right, at == RunState::Phase::Waiting ? RunState::Phase::Paused : RunState::Phase::Pausing);
        QTest::qWait(600);   // longer than any wait or answer of this run
        QCOMPARE(site->applications().size(), sentAtPause);
        run.resume();
        QVERIFY(RunWait::settled(run));
        QCOMPARE(run.end(), RunEnd::Walked);
        QCOMPARE(acceptedIds(), readable(1));
    }

    void delayBetweenApplications()
    {
        AppClock::setWaitForTesting({});   // this one waits for real, a little
        const auto restore = qScopeGuard([this] { AppClock::setWaitForTesting([this](int ms) { waits << ms; }); });
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.m_delayEdit->setText(QStringLiteral("150"));
        QCOMPARE(openSettingsFileAt(env->settingsFile())->value(QLatin1String(Keys::RunDelayMs)).toInt(), 150);
        onlyPages(page, 1);
        QVERIFY(RunWait::startAndSettle(page));
        const QList<TrialSite::Application> apps = site->applications();
        QCOMPARE(apps.size(), readable(1).size());
        for (qsizetype i = 1; i < apps.size(); ++i) {
            const qint64 gap = apps.at(i - 1).time.msecsTo(apps.at(i).time);
            QVERIFY2(gap >= 150, qPrintable(QStringLiteral("gap %1 ms before application %2").arg(gap).arg(i)));
        }
    }

    void dailyLimit()
    {
        parts->set(SettingKey::RunDailyMax, 4);
        {
            TrialListPage page(parts->settings, parts->sessions, parts->phrases);
            buttons->follow(&page);
            QVERIFY(RunWait::startAndSettle(page));
            QCOMPARE(acceptedIds(), readable().mid(0, 4));
            QCOMPARE(site->applications().size(), 4);
            QVERIFY(page.m_stateLabel->text().contains(QStringLiteral("已达到今日申请上限")));
            QVERIFY(messages.isEmpty());
        }
        // Today's count comes from the database: a second run sends nothing.
        site->clearRecords();
        {
            TrialListPage page(parts->settings, parts->sessions, parts->phrases);
            buttons->follow(&page);
            QVERIFY(RunWait::startAndSettle(page));
            QVERIFY(site->applications().isEmpty());
            QVERIFY(site->requests().isEmpty());
            QVERIFY(page.m_stateLabel->text().contains(QStringLiteral("已达到今日申请上限")));
        }
        // The next day the account may apply again.
        const QDateTime tomorrow = QDateTime::currentDateTime().addDays(1);
        AppClock::setNowForTesting([tomorrow] { return tomorrow; });
        {
            TrialListPage page(parts->settings, parts->sessions, parts->phrases);
            buttons->follow(&page);
            QVERIFY(RunWait::startAndSettle(page));
            QCOMPARE(acceptedIds(), readable().mid(4, 4));
        }
    }

    void backoffThenStop()
    {
        TrialSite::Fault broken;
        broken.nonJson = true;
        site->setFault(TrialSite::Route::Apply, broken);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        QStringList states;
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] { states << page.m_stateLabel->text(); });
        QVERIFY(RunWait::startAndSettle(page));
        QCOMPARE(site->applications().size(), 10);
        QCOMPARE(waits, (QList<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000}));
        // After each wait the state says the run applies again.
        QCOMPARE(QSet<QString>(states.cbegin(), states.cend()), QSet<QString>{kApplyingState});
        QCOMPARE(messages, QStringList{Messages::siteFailing(QStringLiteral("网站的回答无法读取"))});
        QCOMPARE(page.m_resultTable->shownRows(), 10);
        QCOMPARE(page.m_progress.summary().text(), QStringLiteral("申请成功0 已申请0 拒绝0 失败10 过滤0 无法读取0 跳过0"));
    }

    // "开始申请" after a pause goes on where the run stopped: its counts, its bar and its rows
    // stay, every item is met once. The next run after the end lists its rows under a line
    // of their own, the earlier ones kept above it.
    void pauseThenStartGoesOn()
    {
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        connect(buttons, &RunControls::startRequested, &page, &TrialListPage::startRun);
        onlyPages(page, 3);
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] {
            if (site->applications().size() == 8)
                QTimer::singleShot(0, &page, [&page] { page.run()->requestPause(); });
        });
        QVERIFY(RunWait::startAndSettle(page));
        QVERIFY(page.runPaused());
        page.refreshProgress();
        const RunSummary before = page.m_progress.summary();
        const int bar = page.m_progressBar->value();
        const int rows = page.m_resultTable->totalRows();
        const int page2 = page.m_progress.page();
        QVERIFY(before.applied > 0 && bar > 0 && rows > 0);
        TrialRun* const paused = page.run();

        QVERIFY(buttons->startButton()->isEnabled());
        buttons->startButton()->click();
        QCOMPARE(page.run(), paused);   // the same run, not a new one
        QCOMPARE(page.m_progress.summary(), before);
        QCOMPARE(page.m_progress.page(), page2);
        page.refreshProgress();
        QVERIFY(page.m_progressBar->value() >= bar);
        QVERIFY(RunWait::settled(page));
        QCOMPARE(page.run()->end(), RunEnd::Walked);
        QStringList sent;
        for (const TrialSite::Application& a : site->applications())
            sent << a.id;
        QCOMPARE(sent, readable(3));
        // Each item of the three pages once, in the order met, numbered from 1.
        ResultsTable* table = page.m_resultTable;
        const int items = 3 * site->itemsPerPage();
        QCOMPARE(table->totalRows(), items);
        QCOMPARE(table->model()->headerData(items - 1, Qt::Vertical).toString(), QString::number(items));

        // A new run: the earlier rows stay, this one's come under its line, numbered anew.
        QVERIFY(RunWait::startAndSettle(page));
        QVERIFY(page.run() != paused);
        QVERIFY(table->totalRows() > items + 1);
        QCOMPARE(table->kindAt(items), ResultsTable::Kind::Separator);
        QVERIFY2(table->text(items, ResultsTable::Name).startsWith(QStringLiteral("第2次申请 · ")),
                 qPrintable(table->text(items, ResultsTable::Name)));
        QCOMPARE(table->columnSpan(items, 0), int(ResultsTable::ColumnCount));
        QCOMPARE(table->model()->headerData(items, Qt::Vertical).toString(), QString());
        QCOMPARE(table->model()->headerData(items + 1, Qt::Vertical).toString(), QStringLiteral("1"));
        // Sorted by a header, each run stays under its line; the export has no run line.
        table->sortByColumn(ResultsTable::Value, Qt::DescendingOrder);
        int line = -1;
        for (int r = 0; r < table->shownRows(); ++r)
            if (table->kindAt(r) == ResultsTable::Kind::Separator)
                line = r;
        QCOMPARE(line, items);
        QCOMPARE(table->columnSpan(line, 0), int(ResultsTable::ColumnCount));
        QCOMPARE(table->columnSpan(0, 0), 1);
        QCOMPARE(table->csvRows().size(), table->totalRows() - 1);
        page.m_showUnappliedCheck->setChecked(false);
        bool lineShown = false;
        for (int r = 0; r < table->shownRows(); ++r)
            lineShown = lineShown || table->kindAt(r) == ResultsTable::Kind::Separator;
        QVERIFY(lineShown);
    }

    // A site that goes away before the walk's end ends the run as a failing site, with the
    // reason: the pages after it were never reached. A list page lost on the way, with the
    // site answering after it, is a walk that lost a page.
    void siteGoneBeforeTheEnd_data()
    {
        QTest::addColumn<bool>("gone");
        QTest::newRow("the site goes away on page 2") << true;
        QTest::newRow("a list page lost on the way") << false;
    }
    void siteGoneBeforeTheEnd()
    {
        QFETCH(bool, gone);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        onlyPages(page, 3);
        bool struck = false;
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] {
            if (struck)
                return;
            if (gone && page.run()->currentPage() == 2) {
                struck = true;
                QTimer::singleShot(0, site.get(), [this] { site->close(); });
            } else if (!gone) {
                // Page 2's tries all fail; page 3 comes.
                struck = true;
                TrialSite::Fault broken;
                broken.httpStatus = 500;
                broken.firstOnly = RunPolicy::kListPageTries;
                site->setFault(TrialSite::Route::List, broken);
            }
        });
        QVERIFY(RunWait::startAndSettle(page));
        QVERIFY(struck);
        const RunSummary& s = page.run()->summary();
        QVERIFY(s.lostSome());
        // Fewer failures than a failing site's count of any one kind: the walk's end came first.
        QVERIFY(s.lostItems < RunPolicy::kStopAfterFailures && s.lostPages * RunPolicy::kListPageTries < RunPolicy::kStopAfterFailures);
        if (gone) {
            QCOMPARE(page.run()->end(), RunEnd::SiteFailing);
            const QString why = failureWords(page.run()->endWords());
            QVERIFY(!why.isEmpty());
            QCOMPARE(page.m_stateLabel->text(),
                     QStringLiteral("<font color='red' size=4><B>网站无法访问，申请已停止：<br>%1</B></font>").arg(why));
            QCOMPARE(messages, QStringList{Messages::siteFailing(why)});
        } else {
            QCOMPARE(page.run()->end(), RunEnd::PagesLost);
            QCOMPARE(s.lostPages, 1);
            QCOMPARE(page.m_stateLabel->text(), Messages::pagesLost(1, 0));
            QVERIFY(messages.isEmpty());
        }
    }

    // Each wait counts down in the state box; the state keeps why the run ended until the
    // next one.
    void waitsCountDownAndEndsSayWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("firstWait");
        QTest::addColumn<QString>("end");
        // The wait says what the site did, not that it kept silent.
        QTest::newRow("site failing") << "apply" << 0 << "网站的回答无法读取，2秒后重试" << "网站无法访问，申请已停止：<br>网站的回答无法读取";
        QTest::newRow("delay between applications") << "" << 3000 << "申请间隔：3秒后申请下一件" << "";
        // The first list page is asked again after a wait, and given up only as a failing site.
        QTest::newRow("first list page fails") << "list" << 0 << "网站无法访问（HTTP 500），2秒后重试" << "网站无法访问，申请已停止：<br>HTTP 500";
    }
    void waitsCountDownAndEndsSayWhy()
    {
        QFETCH(QString, fault);
        QFETCH(int, delayMs);
        QFETCH(QString, firstWait);
        QFETCH(QString, end);
        TrialSite::Fault broken;
        broken.nonJson = fault == QLatin1String("apply");
        broken.httpStatus = fault == QLatin1String("list") ? 500 : 0;
        if (!fault.isEmpty())
            site->setFault(fault == QLatin1String("list") ? TrialSite::Route::List : TrialSite::Route::Apply, broken);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        if (end.isEmpty())
            onlyPages(page, 1);
        page.m_delayEdit->setText(QString::number(delayMs));
        QStringList waitStates;
        AppClock::setWaitForTesting([&](int ms) {
            waits << ms;
            waitStates << page.m_stateLabel->text();
        });
        const auto restore = qScopeGuard([this] { AppClock::setWaitForTesting([this](int ms) { waits << ms; }); });
        QVERIFY(RunWait::startAndSettle(page));
        auto red = [](const QString& words) { return QStringLiteral("<font color='red' size=4><B>%1</B></font>").arg(words); };
        if (!firstWait.isEmpty()) {
            QVERIFY(!waitStates.isEmpty());
            QCOMPARE(waitStates.first(), red(firstWait));
        }
        QCOMPARE(page.m_stateLabel->text(),
                 end.isEmpty() ? QStringLiteral("<font size=4 color='red'><B>采集完所有商品,程序停止</B></font>") : red(end));
        if (end.isEmpty())
            QCOMPARE(page.m_progressBar->value(), page.m_progressBar->maximum());
        else if (fault == QLatin1String("apply"))
            QCOMPARE(cell(page, 0, 6), QStringLiteral("失败：网站的回答无法读取"));
        // The next start clears it.
        site->setFault(TrialSite::Route::Apply, TrialSite::Fault());
        site->setFault(TrialSite::Route::List, TrialSite::Fault());
        page.startRun();
        QVERIFY(!page.m_stateLabel->text().contains(QStringLiteral("申请已停止")));
        page.run()->abandon();
    }

    // A request the site leaves unanswered counts down to its limit once it has taken a
    // while; the answer (here the limit) ends the count, and quick answers show nothing. A
    // pause asked for during the wait says so until the item is done, with no count over it.
    void slowAnswerCountsDown_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("answer awaited") << false;
        QTest::newRow("paused meanwhile") << true;
    }
    void slowAnswerCountsDown()
    {
        QFETCH(bool, pause);
        const NetLimits::Limits before = NetLimits::current();
        const auto restore = qScopeGuard([before] { NetLimits::setForTesting(before); });
        NetLimits::Limits limits = before;
        limits.applyReplyMs = 1500;
        limits.answerPatienceMs = 100;
        NetLimits::setForTesting(limits);
        TrialSite::Fault silent;
        silent.neverComplete = true;
        silent.every = 3;
        site->setFault(TrialSite::Route::Apply, silent);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        onlyPages(page, 1);
        QStringList states;
        QTimer watch;
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, &page, [&] {
            const QString now = page.m_stateLabel->text();
            if (states.isEmpty() || states.last() != now)
                states << now;
        });
        QStringList atApplication;
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] {
            atApplication << page.m_stateLabel->text();
            if (pause && atApplication.size() == 3) {
                QTimer::singleShot(0, &page, [&page] {
                    QTimer::singleShot(0, [] {
                        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                            box->button(QMessageBox::Yes)->click();
                    });
                    page.pauseRun();
                });
            }
        });
        watch.start();
        QVERIFY(RunWait::startAndSettle(page));
        watch.stop();
        const auto red = [](const QString& words) { return QStringLiteral("<font color='red' size=4><B>%1</B></font>").arg(words); };
        const QString counting = red(QStringLiteral("网站还没有回应，最多再等1秒"));
        if (pause) {
            const QString pausing = red(QStringLiteral("正在暂停，当前商品完成后暂停"));
            QVERIFY2(states.contains(pausing), qPrintable(states.join(QLatin1Char('\n'))));
            QVERIFY2(!states.mid(int(states.indexOf(pausing))).contains(counting), qPrintable(states.join(QLatin1Char('\n'))));
            QCOMPARE(site->applications().size(), 3);
            QCOMPARE(page.m_stateLabel->text(), red(QStringLiteral("商品申请已经暂停")));
            return;
        }
        QVERIFY2(states.contains(counting), qPrintable(states.join(QLatin1Char('\n'))));
        QCOMPARE(QSet<QString>(atApplication.cbegin(), atApplication.cend()), QSet<QString>{kApplyingState});
        QVERIFY(site->applications().size() >= 3);
        QCOMPARE(page.m_stateLabel->text(), QStringLiteral("<font size=4 color='red'><B>采集完所有商品,程序停止</B></font>"));
    }

    // While the pause question is open nothing more is sent: the run finishes the request
    // under way and waits for the answer, and the state box says so (not the site). "否"
    // goes on where it stopped, "是" pauses there; either way every item is applied for once.
    void pauseQuestionHoldsTheRun_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("answered no") << false << 0;
        QTest::newRow("answered yes") << true << 0;
        QTest::newRow("asked during the delay, no") << false << 1500;
    }
    void pauseQuestionHoldsTheRun()
    {
        QFETCH(bool, yes);
        QFETCH(int, delayMs);
        const NetLimits::Limits before = NetLimits::current();
        const auto restore = qScopeGuard([before] { NetLimits::setForTesting(before); });
        NetLimits::Limits limits = before;
        limits.answerPatienceMs = 20;
        NetLimits::setForTesting(limits);
        TrialSite::Fault slow;
        slow.latencyMs = 150;
        site->setFault(TrialSite::Route::Apply, slow);
        parts->set(SettingKey::RunDelayMs, delayMs);
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        onlyPages(page, 1);
        const auto red = [](const QString& words) { return QStringLiteral("<font color='red' size=4><B>%1</B></font>").arg(words); };
        const QString awaiting = red(QStringLiteral("等待您回答是否暂停，回答前不再申请"));

        QStringList duringQuestion;   // the state box while the question is open
        int sentWhenAsked = -1;
        int sentWhileHeld = -1;
        bool asked = false;
        bool pausedUnder = false;
        bool startOffered = true;
        // Inside the question's own loop: the answer comes once the run holds still.
        auto ask = [&] {
            asked = true;
            QTimer::singleShot(0, &page, [&] {
                auto* poll = new QTimer(&page);
                connect(poll, &QTimer::timeout, &page, [&, poll] {
                    const QString now = page.m_stateLabel->text();
                    if (duringQuestion.isEmpty() || duringQuestion.last() != now)
                        duringQuestion << now;
                    // A run that went on past its request is not held: answered, and failed.
                    pausedUnder = page.run()->state().phase == RunState::Phase::Paused;
                    if (!pausedUnder && site->applications().size() <= sentWhenAsked + 1 && page.runActive())
                        return;
                    poll->deleteLater();
                    startOffered = buttons->startButton()->isEnabled();
                    sentWhileHeld = int(site->applications().size());
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
                });
                poll->start(5);
                sentWhenAsked = int(site->applications().size());
                page.pauseRun();
            });
        };
        page.startRun();
        // Asked while the second application is on its way, or while the run waits between two.
        connect(site.get(), &TrialSite::applicationReceived, &page, [&] {
            if (!asked && delayMs == 0 && site->applications().size() == 2)
                ask();
        });
        connect(page.run(), &TrialRun::stateChanged, &page, [&](const RunState& state) {
            if (!asked && delayMs > 0 && state.phase == RunState::Phase::Waiting && state.wait == RunState::Wait::Delay)
                ask();
        });
        // The run is paused under the open question: settled once it ended, or paused by "是".
        QTRY_VERIFY_WITH_TIMEOUT(page.run()->state().phase == RunState::Phase::Ended || page.runPaused(), kWait);
        QVERIFY(pausedUnder);
        QVERIFY(!startOffered);
        QVERIFY(!duringQuestion.isEmpty());
        QCOMPARE(QSet<QString>(duringQuestion.cbegin(), duringQuestion.cend()), QSet<QString>{awaiting});
        QCOMPARE(sentWhileHeld, sentWhenAsked);
        if (yes) {
            QCOMPARE(page.m_stateLabel->text(), red(QStringLiteral("商品申请已经暂停")));
            QVERIFY(buttons->startButton()->isEnabled());
            QVERIFY(!buttons->pauseButton()->isEnabled());
            page.startRun();
            QVERIFY(RunWait::settled(page));
        }
        QCOMPARE(page.run()->end(), RunEnd::Walked);
        QStringList sent;
        for (const TrialSite::Application& a : site->applications())
            sent << a.id;
        QCOMPARE(sent, readable(1));
        QCOMPARE(page.m_resultTable->totalRows(), site->itemsPerPage());
    }

    void summaryAndExport()
    {
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        buttons->follow(&page);
        page.m_keepCopiesCheck->setChecked(true);
        page.m_keepCopiesEdit->setText(QStringLiteral("19"));
        onlyPages(page, 3);
        QSignalSpy ended(&page, &TrialListPage::runEnded);
        QVERIFY(RunWait::startAndSettle(page));

        QList<QStringList> rows;
        RunSummary want;
        for (const TrialSite::Item& item : site->listed(0, 1, 1).mid(0, 3 * site->itemsPerPage())) {
            if (item.missingMarker) {
                ++want.unreadable;
            } else if (item.copies.toInt() <= 19) {
                ++want.filtered;
            } else {
                ++want.applied;
                rows << QStringList{item.id, item.name, site->thumbnailUrl(item.id), item.value, item.refund, item.copies,
                                    item.applicants, QStringLiteral("申请成功"), account().name, site->itemUrl(item.id)};
            }
        }
        QVERIFY(want.filtered > 0);
        QCOMPARE(page.m_progress.summary().text(), want.text());
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ended.first().first().toString(), want.text());

        // The rows the run did not apply for are there too, with their reason; the export
        // writes the rows shown.
        ResultsTable* table = page.m_resultTable;
        QCOMPARE(table->shownRows(), want.applied + want.filtered + want.unreadable);
        int filteredRows = 0;
        for (int r = 0; r < table->shownRows(); ++r) {
            if (table->kindAt(r) == ResultsTable::Kind::Filtered) {
                ++filteredRows;
                QCOMPARE(table->text(r, ResultsTable::Status), QStringLiteral("过滤：份数不超过19"));
            }
        }
        QCOMPARE(filteredRows, want.filtered);
        page.m_showUnappliedCheck->setChecked(false);
        QCOMPARE(table->shownRows(), want.applied);

        // The right-click menu offers opening, copying and the export.
        QStringList offered;
        QTimer::singleShot(0, [&offered] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions())
                    if (!a->isSeparator())
                        offered << a->text();
                menu->close();
            }
        });
        const QPoint at = table->visualRect(table->model()->index(0, 0)).center();
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, table->viewport()->mapToGlobal(at));
        QApplication::sendEvent(table->viewport(), &menuEvent);
        QCOMPARE(offered, (QStringList{QStringLiteral("打开链接"), QStringLiteral("复制"), QStringLiteral("导出CSV…")}));

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("结果.csv"));
        QVERIFY(table->exportCsv(file));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(QString::fromUtf8(bytes.mid(3)), ResultRows::csv(rows));
        QVERIFY(!table->exportCsv(dir.filePath(QStringLiteral("no-such-folder/x.csv"))));
    }
};

QTEST_MAIN(TestRunPolicies)
#include "test_run_policies.moc"
