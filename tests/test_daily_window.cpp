// The window's daily run: the settings dialog's schedule and notification fields, a run the
// schedule starts by itself against the stand-in site (or says why it could not), and the
// end of every run told in the tray and at the user's web address.
#include "test_shell_support.h"

#include "core/settings/settings.h"
#include "core/base/messages.h"
#include "core/run/runscheduler.h"
#include "core/session/websession.h"
#include "gui/dialogs/settingsdialog.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/triallistpage.h"
#include "gui/shell/mainwindow.h"
#include "gui/shell/scheduledruns.h"
#include "gui/shell/toolstrip.h"
#include "site/trialsite.h"
#include "tests/support/pushreceiver.h"

#include <QCheckBox>
#include <QApplication>
#include <QTimer>
#include <QMessageBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTextDocumentFragment>
#include <QTimeEdit>

using namespace ShellTest;

namespace {
const QDate kToday(2026, 12, 16);   // a Wednesday
const QString kHook = QStringLiteral("/hook/SECRET-TOKEN");
}

class TestDailyWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<Environment> env;
    std::unique_ptr<TrialSite> site;
    std::unique_ptr<PushReceiver> receiver;

    // The settings of a user who saved the account and a daily run at 09:30.
    bool setUp(const QString& password, const QString& days = QStringLiteral("1234567"))
    {
        env = std::make_unique<Environment>();
        site = std::make_unique<TrialSite>();
        site->setItemCount(8);
        site->setItemsPerPage(4);
        receiver = std::make_unique<PushReceiver>();
        if (!site->listen() || !env->setUp())
            return false;
        TrialSite::Account account = *site->account(QStringLiteral("demo"));
        if (password != QLatin1String("demo"))
            account.password = password;
        if (!site->writeSettingsFile(env->settingsPath(), account))
            return false;
        auto s = openSettingsFile();
        s->setValue(QLatin1String(Keys::ScheduleOn), 1);
        s->setValue(QLatin1String(Keys::ScheduleTime), QStringLiteral("09:30"));
        s->setValue(QLatin1String(Keys::ScheduleDays), days);
        s->setValue(QLatin1String(Keys::NotifyUrl), receiver->base() + kHook);
        s->setValue(QLatin1String(Keys::RunDelayMs), 0);
        return s->sync();
    }
    int accepted() const
    {
        const QList<TrialSite::Application> all = site->applications();
        return int(std::count_if(all.begin(), all.end(), [](const TrialSite::Application& a) { return a.accepted; }));
    }
    static QJsonObject posted(const PushReceiver::Call& call) { return QJsonDocument::fromJson(call.body).object(); }

private Q_SLOTS:
    void cleanup()
    {
        receiver.reset();
        site.reset();
        env.reset();
    }

    // At its time the daily run logs in with the saved account and applies as 开始申请
    // would, in a window hidden in the tray; its end reaches the tray and the push address.
    // Without a working login it says why instead, and tries no more today: only a run that
    // reached the list pages uses the day, so the next start (the person fixed it) may try.
    void dueRunInTheTray_data()
    {
        QTest::addColumn<QString>("password");   // "" for none saved; "demo" for the account's own
        QTest::addColumn<QString>("maxPrice");   // the price range's end as the page holds it
        QTest::addColumn<QString>("told");        // the notice's text, %1 the applications
        QTest::newRow("logs in and applies") << QStringLiteral("demo") << QStringLiteral("10000")
                                             << QStringLiteral("妙鹿自动申请：成功%1 已申请0 拒绝0 失败0 跳过0 过滤%2（采集完所有商品,程序停止）");
        QTest::newRow("the login fails") << QStringLiteral("wrong") << QStringLiteral("10000")
                                         << QStringLiteral("妙鹿自动申请：登录失败：网站没有接受账号或密码。今天的自动申请没有开始");
        QTest::newRow("no password saved") << QString() << QStringLiteral("10000")
                                           << QStringLiteral("妙鹿自动申请：没有保存的账号和密码。今天的自动申请没有开始");
        // A box would wait behind the desktop, unseen, and nobody would hear of it.
        QTest::newRow("price range the wrong way") << QStringLiteral("demo") << QStringLiteral("0")
                                                   << QStringLiteral("妙鹿自动申请：价格区间不正确，确保后一个价格大于前一个。今天的自动申请没有开始");
    }
    void dueRunInTheTray()
    {
        QFETCH(QString, password);
        QFETCH(QString, maxPrice);
        QFETCH(QString, told);
        QVERIFY(setUp(password));
        setToday(kToday, QTime(9, 31));
        MainWindow win;   // never shown: in the tray
        const QList<QLineEdit*> edits = win.trialListPage()->findChildren<QLineEdit*>();
        const auto priceEnd = std::find_if(edits.begin(), edits.end(), [](QLineEdit* e) { return e->text() == QLatin1String("10000"); });
        QVERIFY(priceEnd != edits.end());
        (*priceEnd)->setText(maxPrice);   // before the due run, queued, comes
        QTRY_COMPARE_WITH_TIMEOUT(receiver->calls().size(), 1, 90000);
        const bool ran = told.contains(QLatin1String("%1"));
        QCOMPARE(env->setting(Keys::ScheduleLastRun).toDate(), ran ? kToday : QDate());
        const QJsonObject notice = posted(receiver->calls().first());
        // The filtered ones are counted in the text as in their field.
        const QString text = ran ? told.arg(accepted()).arg(notice.value(QStringLiteral("filtered")).toInt()) : told;
        QCOMPARE(notice.value(QStringLiteral("text")).toString(), text);
        // No notification service answers here: the balloon says it.
        QTRY_COMPARE(win.lastBalloon(), text);
        if (told.contains(QLatin1String("%1"))) {
            QVERIFY(accepted() > 0);
            QCOMPARE(notice.value(QStringLiteral("applied")).toInt(), accepted());
            QCOMPARE(site->logins().size(), 1);
        } else {
            QCOMPARE(site->applications().size(), 0);
            QCOMPARE(site->logins().size(), password.isEmpty() ? 0 : 1);
            QVERIFY(env->messages.isEmpty());
        }
        QTRY_COMPARE(win.nextRunLabel()->text(), QStringLiteral("下次自动申请：明天 09:30"));
        QVERIFY(win.trayIcon()->toolTip().endsWith(QStringLiteral("下次自动申请：明天 09:30")));

        // Later the same day nothing starts again, in this process or, after a run, the next.
        site->clearRecords();
        setToday(kToday, QTime(18, 0));
        win.scheduledRuns()->scheduler()->check();
        std::unique_ptr<MainWindow> next;
        if (ran)
            next = std::make_unique<MainWindow>();
        QTest::qWait(200);
        QVERIFY(site->logins().isEmpty());
        QCOMPARE(receiver->calls().size(), 1);
    }

    // The site out of reach at the due time (a wake-up before the network): the notice says
    // so first, then that today's run did not begin and when it is tried again.
    void siteOutOfReachSaidFirst()
    {
        QVERIFY(setUp(QStringLiteral("demo")));
        site->close();
        setToday(kToday, QTime(9, 31));
        MainWindow win;   // in the tray
        QTRY_COMPARE_WITH_TIMEOUT(receiver->calls().size(), 1, 90000);
        const QJsonObject notice = posted(receiver->calls().first());
        const QString text = notice.value(QStringLiteral("text")).toString();
        QVERIFY2(text.startsWith(QStringLiteral("妙鹿自动申请：网站无法访问（登录失败：")), qPrintable(text));
        const QDateTime retry = QDateTime::fromString(notice.value(QStringLiteral("retry")).toString(), Qt::ISODate);
        QVERIFY(retry.isValid());
        QVERIFY2(text.endsWith(QStringLiteral("）。今天的自动申请没有开始，%1 再试").arg(retry.time().toString(QStringLiteral("HH:mm")))),
                 qPrintable(text));
        QTRY_COMPARE(win.lastBalloon(), text);
        QVERIFY(env->messages.isEmpty());
    }

    // The daily run walks the category, sort and filters the window saved, as 开始申请 would.
    void dueRunWalksTheSavedChoices()
    {
        QVERIFY(setUp(QStringLiteral("demo")));
        {
            auto s = openSettingsFile();
            s->setValue(QLatin1String(Keys::CategoryId), 2);
            s->setValue(QLatin1String(Keys::SortKind), 2);
            s->setValue(QLatin1String(Keys::SortOrder), QStringLiteral("2"));
            s->setValue(QLatin1String(Keys::PagesOn), 1);
            s->setValue(QLatin1String(Keys::Pages), QStringLiteral("1"));
            s->setValue(QLatin1String(Keys::PriceFilterOn), 0);
        }
        setToday(kToday, QTime(9, 31));
        MainWindow win;
        QTRY_COMPARE_WITH_TIMEOUT(receiver->calls().size(), 1, 90000);
        QStringList lists;
        for (const TrialSite::Request& r : site->requests())
            if (r.path.startsWith(QLatin1String("/list-")))
                lists << r.query;
        QVERIFY(!lists.isEmpty());
        for (const QString& query : lists) {
            QVERIFY2(query.contains(QLatin1String("cate=2")) && query.contains(QLatin1String("order=2"))
                         && query.contains(QLatin1String("sort=2")) && query.contains(QLatin1String("pg=1")),
                     qPrintable(query));
        }
        QStringList expected;
        for (const TrialSite::Item& item : site->listed(2, 2, 2).mid(0, site->itemsPerPage()))
            if (!item.missingMarker)
                expected << item.id;
        QStringList applied;
        for (const TrialSite::Application& a : site->applications())
            applied << a.id;
        QCOMPARE(applied, expected);
    }

    // The site can't be reached at the due time (the first seconds after a wake-up): the
    // day is not used; it is said once, with the next try, and the run comes when the site
    // answers again.
    // Logged in before, the run itself meets the dead site; not, the login does. Either way
    // one notice says it.
    void siteDownAtTheDueTime_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("the login meets it") << false;
        QTest::newRow("the run meets it") << true;
    }
    void siteDownAtTheDueTime()
    {
        QFETCH(bool, loggedIn);
        QVERIFY(setUp(QStringLiteral("demo")));
        const quint16 port = site->port();
        setToday(kToday, QTime(9, 0));
        MainWindow win;
        win.trialListPage()->setBackoffForTesting(10, 20);
        if (loggedIn) {
            win.loginPanel()->login();
            QTRY_VERIFY_WITH_TIMEOUT(win.loginPanel()->reason().isEmpty() && !win.loginPanel()->loginPending(), 30000);
        }
        site->close();
        setToday(kToday, QTime(9, 31));
        win.scheduledRuns()->scheduler()->check();
        QTRY_COMPARE_WITH_TIMEOUT(receiver->calls().size(), 1, 30000);
        QTest::qWait(200);
        QCOMPARE(receiver->calls().size(), 1);
        if (loggedIn) {
            QVERIFY2(posted(receiver->calls().first()).value(QStringLiteral("text")).toString().startsWith(QStringLiteral("妙鹿自动申请：网站无法访问")),
                     qPrintable(posted(receiver->calls().first()).value(QStringLiteral("text")).toString()));
            QVERIFY(posted(receiver->calls().first()).value(QStringLiteral("text")).toString().endsWith(QStringLiteral("今天的自动申请没有开始，09:32 再试")));
        } else
            QCOMPARE(posted(receiver->calls().first()).value(QStringLiteral("text")).toString(),
                     QStringLiteral("妙鹿自动申请：网站无法访问（登录失败：无法连接网站：连接被拒绝）。今天的自动申请没有开始，09:32 再试"));
        QCOMPARE(posted(receiver->calls().first()).value(QStringLiteral("retry")).toString(),
                 QDateTime(kToday, QTime(9, 32)).toString(Qt::ISODate));
        QVERIFY(!env->setting(Keys::ScheduleLastRun).toDate().isValid());
        QTRY_COMPARE(win.nextRunLabel()->text(), QStringLiteral("下次自动申请：09:32 再试"));

        // Not before its time, then at once once the site is back.
        setToday(kToday, QTime(9, 31, 50));
        win.scheduledRuns()->scheduler()->check();
        QTest::qWait(100);
        QCOMPARE(receiver->calls().size(), 1);
        QVERIFY(site->listen(port));
        setToday(kToday, QTime(9, 32));
        win.scheduledRuns()->scheduler()->check();
        QTRY_COMPARE_WITH_TIMEOUT(receiver->calls().size(), 2, 90000);
        QVERIFY(accepted() > 0);
        QCOMPARE(posted(receiver->calls().at(1)).value(QStringLiteral("applied")).toInt(), accepted());
        QCOMPARE(env->setting(Keys::ScheduleLastRun).toDate(), kToday);
        QTRY_COMPARE(win.nextRunLabel()->text(), QStringLiteral("下次自动申请：明天 09:30"));
    }

    // The file was edited by hand while the window sat in the tray and can't take the day's
    // record: the run goes to the site anyway, no box waits for anyone, the line says why,
    // and the day holds in memory.
    void handEditWhileInTheTray()
    {
        QVERIFY(setUp(QStringLiteral("demo")));
        setToday(kToday, QTime(9, 0));
        MainWindow win;
        QTest::qWait(100);
        QCOMPARE(receiver->calls().size(), 0);
        {
            QFile file(env->settingsPath());
            QVERIFY(file.open(QIODevice::Append));
            file.write("a line typed by hand\n");
        }
        setToday(kToday, QTime(9, 31));
        win.scheduledRuns()->scheduler()->check();
        QTRY_COMPARE_WITH_TIMEOUT(receiver->calls().size(), 1, 90000);
        QVERIFY(accepted() > 0);
        QVERIFY(env->messages.isEmpty());
        QVERIFY2(win.noticeLabel()->text().contains(QStringLiteral("没有保存")), qPrintable(win.noticeLabel()->text()));
        QVERIFY(!win.noticeLabel()->isHidden());
        QVERIFY(!env->setting(Keys::ScheduleLastRun).toDate().isValid());

        site->clearRecords();
        setToday(kToday, QTime(18, 0));
        win.scheduledRuns()->scheduler()->check();
        QTest::qWait(200);
        QVERIFY(site->logins().isEmpty());
        QCOMPARE(receiver->calls().size(), 1);
    }

    // A login pressed by hand and left hanging holds the due run up for a while only; then
    // it says why and tries again later.
    void loginLeftOpenByHand()
    {
        QVERIFY(setUp(QStringLiteral("demo")));
        TrialSite::Fault hang;
        hang.neverComplete = true;
        site->setFault(TrialSite::Route::LoginForm, hang);
        setToday(kToday, QTime(9, 0));
        MainWindow win;
        win.loginPanel()->login();
        QTRY_VERIFY(win.loginPanel()->loginPending());
        setToday(kToday, QTime(9, 31));
        win.scheduledRuns()->scheduler()->check();
        QTest::qWait(200);
        QCOMPARE(receiver->calls().size(), 0);
        setToday(kToday, QTime(9, 34, 30));
        win.scheduledRuns()->scheduler()->check();
        QTRY_COMPARE(receiver->calls().size(), 1);
        QCOMPARE(posted(receiver->calls().first()).value(QStringLiteral("text")).toString(),
                 QStringLiteral("妙鹿自动申请：正在进行的登录没有完成。今天的自动申请没有开始，09:35 再试"));
        QVERIFY(env->messages.isEmpty());
        win.loginPanel()->cancelLogin();
    }

    // A run paused by hand is the person's: the due run neither takes it for today's nor
    // waits for it without end; it says why and tries again later.
    void pausedRunByHand()
    {
        QVERIFY(setUp(QStringLiteral("demo")));
        setToday(kToday, QTime(9, 0));
        MainWindow win;
        TrialListPage* page = win.trialListPage();
        win.loginPanel()->login();
        QTRY_VERIFY_WITH_TIMEOUT(win.loginPanel()->reason().isEmpty() && !win.loginPanel()->loginPending(), 30000);
        bool asked = false;
        connect(site.get(), &TrialSite::applicationReceived, page, [&] {
            if (std::exchange(asked, true))
                return;
            QTimer::singleShot(0, page, [page] {
                QTimer::singleShot(0, [] {
                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                        box->button(QMessageBox::Yes)->click();
                });
                page->pauseRun();
            });
        });
        page->startRun();
        QTRY_VERIFY_WITH_TIMEOUT(page->runPaused(), 30000);
        const int sent = int(site->applications().size());

        setToday(kToday, QTime(9, 31));
        win.scheduledRuns()->scheduler()->check();
        QTRY_COMPARE(receiver->calls().size(), 1);
        const QString text = posted(receiver->calls().first()).value(QStringLiteral("text")).toString();
        QVERIFY2(text.contains(QStringLiteral("有一次暂停的申请")) && text.endsWith(QStringLiteral("09:32 再试")), qPrintable(text));
        QVERIFY(!env->setting(Keys::ScheduleLastRun).toDate().isValid());
        QVERIFY(page->runPaused());
        QCOMPARE(int(site->applications().size()), sent);
        QVERIFY(!win.scheduledRuns()->scheduler()->trying());
    }

    // 每天自动申请 ticked after today's time: the first run is tomorrow's, and the dialog
    // says so (开始申请 runs now).
    void switchedOnAfterTodaysTime()
    {
        QVERIFY(setUp(QStringLiteral("demo")));
        {
            auto s = openSettingsFile();
            s->setValue(QLatin1String(Keys::ScheduleOn), 0);
        }
        setToday(kToday, QTime(10, 0));
        MainWindow win;
        win.toolStrip()->openPage(QStringLiteral("2"));
        auto* dialog = win.toolStrip()->findChild<SettingsDialog*>();
        QVERIFY(dialog);
        dialog->scheduleBox()->setChecked(true);
        QVERIFY2(dialog->scheduleNote()->text().contains(QStringLiteral("今天的时间已过")), qPrintable(dialog->scheduleNote()->text()));
        dialog->save();
        QCOMPARE(env->setting(Keys::ScheduleOn).toInt(), 1);
        QCOMPARE(win.nextRunLabel()->text(), QStringLiteral("下次自动申请：明天 09:30"));
        win.scheduledRuns()->scheduler()->check();
        QTest::qWait(200);
        QVERIFY(site->logins().isEmpty());
        QCOMPARE(receiver->calls().size(), 0);
    }

    // A run pressed by hand is announced as well: at the web address always, in the tray
    // only when the window is not on screen (the state box says it there).
    void pressedRunAnnounced_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("window on screen") << true;
        QTest::newRow("hidden in the tray") << false;
    }
    void pressedRunAnnounced()
    {
        QFETCH(bool, shown);
        QVERIFY(setUp(QStringLiteral("x"), QString()));   // a schedule with no day: never due
        MainWindow win;
        if (shown) {
            win.show();
            QVERIFY(QTest::qWaitForWindowExposed(&win));
        }
        QVERIFY(win.runNotes()->isHidden());
        RunSummary summary;
        summary.applied = 2;
        summary.refused = 1;
        Q_EMIT win.trialListPage()->runFinished(summary, Messages::dailyLimitReached());
        const QString text = QStringLiteral("妙鹿自动申请：成功2 已申请0 拒绝1 失败0 跳过0 过滤0（已达到今日申请上限）");
        QTRY_COMPARE(receiver->calls().size(), 1);
        QCOMPARE(posted(receiver->calls().first()).value(QStringLiteral("text")).toString(), text);
        QCOMPARE(posted(receiver->calls().first()).value(QStringLiteral("refused")).toInt(), 1);
        QTRY_COMPARE(win.noticesUnderWay(), 0);
        QCOMPARE(win.lastBalloon(), shown ? QString() : text);
        QVERIFY(win.noticeLabel()->text().isEmpty());
        QVERIFY(win.runNotes()->isHidden());

        // A service that fails is a line in the window, nothing more.
        receiver->setStatus(500);
        Q_EMIT win.trialListPage()->runFinished(summary, QString());
        QTRY_COMPARE(win.noticeLabel()->text(), QStringLiteral("<font color='yellow'>通知没有发出：HTTP 500</font>"));
        QVERIFY(!win.runNotes()->isHidden());
        QVERIFY(env->messages.isEmpty());

        // An address edited by hand that can't be called is said in the window's words.
        win.settings().setForSession(SettingKey::NotifyUrl, QStringLiteral("ftp://push.example/topic"));
        Q_EMIT win.trialListPage()->runFinished(summary, QString());
        QTRY_COMPARE(win.noticeLabel()->text(),
                     QStringLiteral("<font color='yellow'>通知没有发出：只能使用 http:// 或 https:// 开头的网址</font>"));
    }

    // 功能设置 keeps the daily run and the address, refuses an address that can't be called,
    // and "下次自动申请" follows at once.
    void settingsDialogFields()
    {
        QVERIFY(setUp(QStringLiteral("x"), QString()));
        setToday(kToday, QTime(12, 0));
        MainWindow win;
        win.toolStrip()->openPage(QStringLiteral("2"));
        auto* dialog = win.toolStrip()->findChild<SettingsDialog*>();
        QVERIFY(dialog);
        QVERIFY(dialog->scheduleBox()->isChecked());
        QCOMPARE(dialog->notifyUrlEdit()->text(), receiver->base() + kHook);
        dialog->scheduleTimeEdit()->setTime(QTime(7, 5));
        for (int day = 1; day <= 7; ++day)
            dialog->dayBox(day)->setChecked(day == 5);   // Fridays

        dialog->notifyUrlEdit()->setText(QStringLiteral("javascript:alert(1)"));
        dialog->save();
        QVERIFY(dialog->testNotifyLabel()->text().contains(QStringLiteral("通知网址无效")));
        QVERIFY(dialog->isVisible() || !dialog->isHidden());
        // The window sealed the address the file held in the clear; the refused save left it.
        QVERIFY(env->setting(Keys::NotifyUrl).typeId() == QMetaType::QByteArray);
        QVERIFY(!env->settingsBytes().contains(kHook.toUtf8()));
        QCOMPARE(Settings(env->settingsPath()).text(SettingKey::NotifyUrl), receiver->base() + kHook);
        // Nothing of the refused save took effect, not even in memory.
        QCOMPARE(win.settings().text(SettingKey::ScheduleTime), QStringLiteral("09:30"));
        QCOMPARE(env->setting(Keys::ScheduleTime).toString(), QStringLiteral("09:30"));

        dialog->notifyUrlEdit()->setText(QStringLiteral("https://push.example/topic"));
        dialog->save();
        QCOMPARE(env->setting(Keys::ScheduleOn).toInt(), 1);
        QCOMPARE(env->setting(Keys::ScheduleTime).toString(), QStringLiteral("07:05"));
        QCOMPARE(env->setting(Keys::ScheduleDays).toString(), QStringLiteral("5"));
        QCOMPARE(Settings(env->settingsPath()).text(SettingKey::NotifyUrl), QStringLiteral("https://push.example/topic"));
        QVERIFY(!env->settingsBytes().contains("push.example"));
        QCOMPARE(win.nextRunLabel()->text(), QStringLiteral("下次自动申请：周五 07:05"));
    }

    // "发送测试通知" calls the address in the field, saved or not, and says how it went.
    void testNotice_data()
    {
        QTest::addColumn<QString>("address");   // {base}: the receiver
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::addColumn<int>("calls");
        QTest::newRow("taken") << QStringLiteral("{base}/hook") << 200 << QStringLiteral("测试通知已发送") << 1;
        QTest::newRow("service error") << QStringLiteral("{base}/hook") << 503 << QStringLiteral("测试通知没有发出：HTTP 503") << 1;
        // The window says why in its own words, not the notifier's English.
        QTest::newRow("a file") << QStringLiteral("file:///etc/passwd") << 200
                                << QStringLiteral("通知网址无效：只能使用 http:// 或 https:// 开头的网址") << 0;
        QTest::newRow("no host") << QStringLiteral("https://") << 200 << QStringLiteral("通知网址无效：网址不完整或含有不允许的字符") << 0;
        QTest::newRow("no address") << QStringLiteral("  ") << 200 << QStringLiteral("通知网址无效：没有填写网址") << 0;
        QTest::newRow("nobody listens") << QStringLiteral("{closed}/hook") << 200 << QStringLiteral("测试通知没有发出：连接被拒绝") << 0;
    }
    void testNotice()
    {
        QFETCH(QString, address);
        QFETCH(int, status);
        QFETCH(QString, said);
        QFETCH(int, calls);
        QVERIFY(setUp(QStringLiteral("x"), QString()));
        receiver->setStatus(status);
        Settings settings(env->settingsPath());
        SettingsDialog dialog(settings);
        QString closed;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        }
        const QString url = QString(address).replace(QStringLiteral("{base}"), receiver->base()).replace(QStringLiteral("{closed}"), closed);
        dialog.notifyUrlEdit()->setText(url);
        dialog.testNotifyButton()->click();
        QTRY_VERIFY2(dialog.testNotifyLabel()->text().contains(said), qPrintable(dialog.testNotifyLabel()->text()));
        QCOMPARE(QTextDocumentFragment::fromHtml(dialog.testNotifyLabel()->text()).toPlainText(), said);
        QCOMPARE(receiver->calls().size(), calls);
        if (calls)
            QCOMPARE(posted(receiver->calls().first()).value(QStringLiteral("text")).toString(),
                     QStringLiteral("妙鹿自动申请：测试通知"));
        QVERIFY(dialog.testNotifyButton()->isEnabled());

        // The result is about that address: another one clears it, and an answer that comes
        // after the address changed says nothing under the new one.
        dialog.notifyUrlEdit()->setText(url + QStringLiteral("/other"));
        QCOMPARE(dialog.testNotifyLabel()->text(), QString());
        if (calls) {
            dialog.testNotifyButton()->click();
            dialog.notifyUrlEdit()->setText(url);
            QTRY_VERIFY(dialog.testNotifyButton()->isEnabled());
            QCOMPARE(receiver->calls().size(), calls + 1);
            QCOMPARE(dialog.testNotifyLabel()->text(), QString());
        }
    }
};

QTEST_MAIN(TestDailyWindow)
#include "test_daily_window.moc"
