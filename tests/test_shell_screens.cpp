// Renders the main window and each dialog as the program shows them, with the
// application style sheet. With MIAOLU_SCREENSHOT_DIR set (tools/screenshots) the
// pictures are saved there as PNG files for a person to look at.
#include "test_shell_support.h"

#include "core/run/trialrun.h"
#include "core/session/sessionslot.h"
#include "core/settings/settings.h"
#include "gui/dialogs/aboutdialog.h"
#include "gui/dialogs/agencydialog.h"
#include "gui/dialogs/introductiondialog.h"
#include "gui/dialogs/rewarddialog.h"
#include "gui/dialogs/settingsdialog.h"
#include "core/session/websession.h"
#include "gui/pages/handoffwindow.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/phrasepanel.h"
#include "gui/pages/resultstable.h"
#include "gui/pages/runcontrols.h"
#include "gui/pages/triallistpage.h"
#include "gui/shell/mainwindow.h"
#include <QTabWidget>
#include "gui/shell/toolstrip.h"
#include "gui/widgets/toolbutton.h"

#include "core/base/clock.h"
#include "core/net/netlimits.h"
#include "core/session/websession.h"
#include "site/trialsite.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QImage>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QPushButton>

using namespace ShellTest;

class TestShellScreens : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void windows_data();
    void windows();
    void handOffWindow();
    void sizes_data();
    void sizes();
    void runs_data();
    void runs();
    void twoRunsMaximised();

private:
    // Saves the picture when asked to and checks it is not a blank.
    void keep(QWidget* widget, const QString& name);

    std::unique_ptr<Environment> m_env;
    std::unique_ptr<MainWindow> m_window;
};

void TestShellScreens::initTestCase()
{
    m_env = std::make_unique<Environment>();
    // The program's own installation folder when given, so the pictures show its files.
    const QString appDir = qEnvironmentVariable("MIAOLU_SCREENSHOT_APPDIR");
    if (!appDir.isEmpty()) {
        QFile::remove(m_env->settingsPath());
        QVERIFY(copyTree(appDir, m_env->appFolder()));
    }
    // A daily run is set, so the window shows when it comes next.
    QVERIFY(m_env->setUp({{QLatin1String(Keys::ScheduleOn), 1}, {QLatin1String(Keys::ScheduleTime), QStringLiteral("09:30")}}));
    setToday(QDate(2026, 12, 16), QTime(12, 0));
    QFile qss(AppPaths::installFile(QStringLiteral("jie.qss")));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));

    m_window = std::make_unique<MainWindow>();
    m_window->resize(1110, 500);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestShellScreens::cleanupTestCase()
{
    m_window.reset();
    m_env.reset();
}

void TestShellScreens::keep(QWidget* widget, const QString& name)
{
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    QVERIFY(!image.isNull());
    QCOMPARE(image.size() / image.devicePixelRatio(), widget->size());
    // Something is drawn on it besides its background.
    const QRgb corner = image.pixel(image.width() / 2, image.height() - 2);
    int differing = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            differing += image.pixel(x, y) != corner;
    QVERIFY2(differing > 20, qPrintable(name));

    const QString dir = qEnvironmentVariable("MIAOLU_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

void TestShellScreens::windows_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    // The window's height follows what its pages need.
    QTest::newRow("main window") << "main-window" << QSize();
    QTest::newRow("tool button under the pointer") << "main-window-hover" << QSize();
    QTest::newRow("introduction") << "introduction" << QSize(546, 420);
    QTest::newRow("agency") << "agency" << QSize(424, 340);
    QTest::newRow("settings") << "settings" << QSize();
    QTest::newRow("reward") << "reward" << QSize(443, 310);
    QTest::newRow("about") << "about" << QSize();
}

void TestShellScreens::windows()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QWidget* shown = nullptr;
    ToolStrip* strip = m_window->toolStrip();
    if (name == QLatin1String("main-window")) {
        shown = m_window.get();
    } else if (name == QLatin1String("main-window-hover")) {
        enter(strip->toolButtons().at(2));
        shown = m_window.get();
    } else if (name == QLatin1String("introduction")) {
        shown = m_window->findChild<IntroductionDialog*>();
    } else {
        const int key = QStringList{"agency", "settings", "reward", "about"}.indexOf(name) + 1;
        const QList<QDialog*> before = strip->findChildren<QDialog*>();
        strip->openPage(QString::number(key));
        for (QDialog* d : strip->findChildren<QDialog*>())
            if (!before.contains(d))
                shown = d;
    }
    QVERIFY(shown);
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    if (size.isValid())
        QCOMPARE(shown->size(), size);
    // Nothing squeezed below what its layout needs.
    if (shown->layout())
        QVERIFY(shown->width() >= shown->layout()->minimumSize().width());
    keep(shown, name);
    if (name == QLatin1String("main-window-hover"))
        leave(strip->toolButtons().at(2));
}

// The login handed to a person: the panel offering "手动登录" after the stand-in's
// verification page, then that page in the hand-off window's browser view.
void TestShellScreens::handOffWindow()
{
    TrialSite site;
    QVERIFY(site.listen());
    site.setVerification(TrialSite::VerifyStep::Code);
    m_window->settings().setForSession(SettingKey::LoginUrl, site.loginUrl());
    m_window->settings().setForSession(SettingKey::RootUrl, site.rootUrl());
    const TrialSite::Account demo = site.accounts().first();
    LoginPanel* panel = m_window->loginPanel();
    const QList<QLineEdit*> fields = panel->findChildren<QLineEdit*>();
    fields[0]->setText(demo.name);
    fields[1]->setText(demo.taobao);
    fields[2]->setText(demo.password);
    panel->login();
    QPushButton* offer = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("手动登录"))
            offer = b;
    QVERIFY(offer);
    QTRY_VERIFY_WITH_TIMEOUT(offer->isVisible(), 30000);
    keep(m_window.get(), QStringLiteral("main-window-hand-off-offered"));

    offer->click();
    QPointer<HandOffWindow> window = panel->handOffWindow();
    QVERIFY(window);
    QSignalSpy loaded(qobject_cast<QWebEnginePage*>(window->page()), &QWebEnginePage::loadFinished);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(loaded.wait(30000));
    // The picture beside the code has come, and the page has been painted.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(site.requests().cbegin(), site.requests().cend(),
                                         [](const TrialSite::Request& r) { return r.path == QLatin1String("/verify.png"); }),
                             10000);
    QTest::qWait(500);
    keep(window, QStringLiteral("hand-off"));
    window->close();
    QTRY_VERIFY(!window);
    panel->logout();
}

// The window at its start size and at its smallest: everything in reach, the table readable.
void TestShellScreens::sizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("start size") << "main-window-start" << MainWindow::kStartSize;
    QTest::newRow("1024x768 screen") << "main-window-1024x768" << QSize(1024, 728);
    // Scrolled down to the sort order: the run's state is still in sight.
    QTest::newRow("1024x768, the choices scrolled") << "main-window-1024x768-scrolled" << QSize(1024, 728);
    QTest::newRow("1366x768 at 125 %") << "main-window-1366x768-125" << QSize(1092, 580);
    QTest::newRow("smallest") << "main-window-smallest" << QSize(1, 1);
}

void TestShellScreens::sizes()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    m_window->resize(size);
    QCoreApplication::processEvents();
    QVERIFY(m_window->width() <= qMax(size.width(), m_window->minimumWidth()));
    QScrollArea* choices = m_window->trialListPage()->findChild<QScrollArea*>();
    QVERIFY(choices);
    if (name.endsWith(QLatin1String("-scrolled")))
        choices->verticalScrollBar()->setValue(choices->verticalScrollBar()->maximum());
    keep(m_window.get(), name);
    choices->verticalScrollBar()->setValue(0);
    m_window->resize(MainWindow::kStartSize);
}

// A run against the stand-in site: in progress, and stopped by a site that keeps failing.
void TestShellScreens::runs_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("run in progress") << "run-in-progress";
    QTest::newRow("run stopped by a failing site") << "run-stopped-failing-site";
}

void TestShellScreens::runs()
{
    QFETCH(QString, name);
    const bool failing = name == QLatin1String("run-stopped-failing-site");
    TrialSite site;
    site.setItemCount(120);
    site.setItemsPerPage(12);
    QVERIFY(site.listen());
    m_window->settings().setForSession(SettingKey::LoginUrl, site.loginUrl());
    m_window->settings().setForSession(SettingKey::RootUrl, site.rootUrl());
    m_window->settings().setForSession(SettingKey::ListUrl, site.listTemplate());
    m_window->settings().setForSession(SettingKey::ExcludeFilterOn, 0);
    m_window->settings().setForSession(SettingKey::RequireFilterOn, 0);
    m_window->settings().setForSession(SettingKey::PriceFilterOn, 0);
    m_window->resize(MainWindow::kStartSize);
    // Waits are recorded, not spent.
    AppClock::setWaitForTesting([](int) {});
    const auto restore = qScopeGuard([] { AppClock::setWaitForTesting({}); });

    // Each picture with its own site: a fresh login.
    LoginPanel* panel = m_window->loginPanel();
    const QList<QLineEdit*> edits = panel->findChildren<QLineEdit*>();
    edits.at(0)->setText(site.accounts().first().name);
    edits.at(1)->setText(site.accounts().first().taobao);
    edits.at(2)->setText(site.accounts().first().password);
    QPointer<WebSession> before = m_window->sessions().current();
    panel->findChild<QPushButton*>()->click();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->sessions().current() && m_window->sessions().current() != before && m_window->runControls()->startButton()->isEnabled(), 30000);

    int applications = 0;   // outlives the run the connection below watches
    if (failing) {
        TrialSite::Fault broken;
        broken.httpStatus = 500;
        site.setFault(TrialSite::Route::Apply, broken);
    } else {
        TrialSite::Fault slow;
        slow.latencyMs = 30;
        site.setFault(TrialSite::Route::Apply, slow);
        // The picture is taken while the run goes, on its second page; then it pauses.
        connect(&site, &TrialSite::applicationReceived, this, [this, &applications] {
            if (++applications != 16)
                return;
            QTimer::singleShot(0, this, [this] {
                keep(m_window.get(), QStringLiteral("run-in-progress"));
                m_window->trialListPage()->run()->requestPause();
            });
        });
    }
    // The run the picture before paused is let go: this one is a new run on its own site.
    if (TrialRun* paused = m_window->trialListPage()->run(); paused && paused->isActive())
        paused->abandon();
    m_window->runControls()->startButton()->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->trialListPage()->runWorking() && m_window->runControls()->startButton()->isEnabled(), 60000);
    if (failing)
        keep(m_window.get(), name);
    else
        QVERIFY(!m_window->trialListPage()->pauseAsked());
}

// After the runs above, maximised: the status column wide, the sums in one form, and the
// second run's rows under their own line.
void TestShellScreens::twoRunsMaximised()
{
    m_window->showMaximized();
    QTRY_VERIFY(m_window->isMaximized());
    ResultsTable* table = m_window->trialListPage()->resultTable();
    int line = -1;
    for (int r = 0; r < table->shownRows() && line < 0; ++r)
        if (table->kindAt(r) == ResultsTable::Kind::Separator)
            line = r;
    QVERIFY(line > 0);
    table->scrollTo(table->model()->index(qMax(0, line - 4), 0), QAbstractItemView::PositionAtTop);
    keep(m_window.get(), QStringLiteral("results-two-runs-maximised"));
    m_window->showNormal();
    m_window->resize(MainWindow::kStartSize);
}

QTEST_MAIN(TestShellScreens)
#include "test_shell_screens.moc"
