// Renders the main window and each dialog as the program shows them, with the
// application style sheet. With MIAOLU_SCREENSHOT_DIR set (tools/screenshots) the
// pictures are saved there as PNG files for a person to look at.
#include "test_shell_support.h"

#include "core/base/globals.h"
#include "gui/dialogs/aboutdialog.h"
#include "gui/dialogs/agencydialog.h"
#include "gui/dialogs/introductiondialog.h"
#include "gui/dialogs/rewarddialog.h"
#include "gui/dialogs/settingsdialog.h"
#include "core/session/websession.h"
#include "gui/pages/handoffwindow.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/phrasepanel.h"
#include "gui/pages/runcontrols.h"
#include "gui/pages/triallistpage.h"
#include "gui/shell/mainwindow.h"
#include <QTabWidget>
#include "gui/shell/toolstrip.h"
#include "gui/widgets/toolbutton.h"

#include "site/trialsite.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QImage>
#include <QLayout>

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
    ms_loginUrl = site.loginUrl();
    ms_rootUrl = site.rootUrl();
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
    QSignalSpy loaded(window->page(), &QWebEnginePage::loadFinished);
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

QTEST_MAIN(TestShellScreens)
#include "test_shell_screens.moc"
