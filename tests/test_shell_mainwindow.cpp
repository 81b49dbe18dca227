// The main window: its widget tree, dragging, hiding to the notification area and
// coming back, the quit entry, the tool strip's dialogs and the support contact, the
// Enter key, the introduction at start-up, resizing and the saved size and place.
#include "test_shell_support.h"

#include "core/base/messages.h"
#include "core/run/trialrun.h"
#include "core/session/keptsession.h"
#include "core/store/database.h"
#include "core/store/history.h"
#include "core/session/sessionslot.h"
#include "core/settings/settings.h"
#include "core/session/websession.h"
#include "core/settings/settingsfile.h"
#include "core/settings/passwords.h"
#include "gui/dialogs/aboutdialog.h"
#include "gui/dialogs/agencydialog.h"
#include "gui/dialogs/introductiondialog.h"
#include "gui/dialogs/rewarddialog.h"
#include "gui/dialogs/settingsdialog.h"
#include "gui/pages/loginpanel.h"
#include "gui/pages/phrasepanel.h"
#include "gui/pages/runcontrols.h"
#include "gui/pages/resultstable.h"
#include "gui/pages/triallistpage.h"
#include "gui/shell/mainwindow.h"
#include "gui/shell/titlebar.h"
#include "gui/shell/startup.h"
#include "gui/shell/toolstrip.h"
#include "gui/widgets/imagebutton.h"
#include "gui/widgets/toolbutton.h"
#include "site/trialsite.h"
#include "tests/support/privatebus.h"

#include <QAction>
#include <QJsonObject>
#include <QSet>
#include <csignal>
#include <QHeaderView>
#include <QComboBox>
#include <QRadioButton>
#include <QGroupBox>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTextDocumentFragment>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSizeGrip>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>

using namespace ShellTest;

// Drives a real main window with synthetic mouse, key, tray and process signals and checks what
// the user, the settings file, the desktop or a local TrialSite server gets to see. QtTest calls
// init() before each data row and cleanup() after it, so m_env is the state the test functions
// share; a test that needs other settings builds its own. A function ending in _data fills the
// rows that QFETCH reads in its namesake. The end of the program is seen as a thrown ProcessEnded
// or through setEndLaterForTesting. The metatype declared here lets tray activation reasons travel
// in such rows.
Q_DECLARE_METATYPE(QSystemTrayIcon::ActivationReason)

namespace {
// Stored as show/title by settingsWith(). It differs from the program's own name that the tray tip
// carries, so a mix-up of the two shows in titleAndTooltipNameTheProgram().
const QString kTitle = QStringLiteral("测试试用软件V3.1");

// The smallest settings a window is started with: the title as plain text, the support number in
// the Base64 form in which the file keeps it. Tests insert further keys into the returned map
// before they hand it to Environment::setUp().
QMap<QString, QVariant> settingsWith(const QString& qq = QStringLiteral("12345"))
{
    return {{QStringLiteral("show/title"), kTitle}, {QStringLiteral("show/qq"), toBase64Value(qq)}};
}

// The window as the program shows it: sized, shown, exposed.
std::unique_ptr<MainWindow> shownWindow()
{
    auto win = std::make_unique<MainWindow>();
    // Size and place are fixed here because tests calculate with them: the title bar is expected
    // 1110 wide and the grip drag ends at 1110 + 160. They also replace whatever place the
    // constructor took from the settings.
    win->resize(1110, 500);
    win->move(60, 40);
    win->show();
    // QVERIFY returns without a value and so can't stand in a function that returns a pointer. A
    // window that never gets exposed is reported as nullptr, which the callers check first.
    if (!QTest::qWaitForWindowExposed(win.get()))
        return nullptr;
    return win;
}

// Finds the status label by its "状态:" prefix and returns its whole text, font markup included, so
// the comparisons cover the colour too. Without such a label the result is an empty string, which
// equals none of the expected states.
QString loginState(const LoginPanel* panel)
{
    for (QLabel* l : panel->findChildren<QLabel*>())
        if (l->text().contains(QStringLiteral("状态:")))
            return l->text();
    return QString();
}

// The part of the primary screen that panels leave free. The rows of storedGeometryRestored_data()
// are laid out relative to it rather than to fixed coordinates.
QRect availableArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// Counts the top-level windows below owner that are on screen now. A closed dialog whose object
// still exists isn't counted, and inherits() accepts subclasses of className as well.
int countWindows(const QObject* owner, const char* className, const QString& title)
{
    int n = 0;
    for (QWidget* w : owner->findChildren<QWidget*>()) {
        if (w->isWindow() && w->isVisible() && w->inherits(className) && w->windowTitle() == title)
            ++n;
    }
    return n;
}
}

class TestShellMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void widgetTree();
    void styleSheetNamesTheWindowsClasses();
    void panelsAreWired();
    void introductionAtEveryStart();
    void introductionAboveTheWindow();
    void enterNeverHidesTheWindow_data();
    void enterNeverHidesTheWindow();
    void dragByTitleBarAndEmptySpace_data();
    void dragByTitleBarAndEmptySpace();

    void hideAndBringBack_data();
    void hideAndBringBack();
    void otherActivationsDoNothing_data();
    void otherActivationsDoNothing();
    void minimisedWindowComesBackNormal();
    void quitEntryEndsFromAnyState_data();
    void quitEntryEndsFromAnyState();
    void withoutNotificationArea_data();
    void withoutNotificationArea();
    void runSummaryBalloon_data();
    void runSummaryBalloon();
    void trayMenuFollowsTheRun();
    void quitDuringARunAsksFirst_data();
    void quitDuringARunAsksFirst();
    void stopSignalEndsAsQuit_data();
    void stopSignalEndsAsQuit();
    void firstCloseSaysWhereItWent();
    void runStopWhileHidden_data();
    void runStopWhileHidden();
    void runStopToTheDesktop_data();
    void runStopToTheDesktop();
    void titleAndTooltipNameTheProgram();

    void stripEntriesOpenEachDialogOnce_data();
    void stripEntriesOpenEachDialogOnce();
    void passwordMaskFollowsTheSettingAtOnce();
    void stripIgnoresUnknownKeys();
    void stripLayout();
    void supportContact_data();
    void supportContact();

    void resizableFromTheCorner();
    void fitToScreen_data();
    void fitToScreen();
    void geometryKeptAcrossStarts_data();
    void geometryKeptAcrossStarts();
    void handEditWhileInTheTray_data();
    void handEditWhileInTheTray();
    void choicesComeBackAfterARestart();
    void storedGeometryRestored_data();
    void storedGeometryRestored();
    void keptSessionAcrossWindowStarts();
    void firstLoginAsksForTheSite();
    void sessionThatCantBeKeptIsSaid();
    void qtSpeaksChinese();
    void tabReachesEveryButton();
    void doubleClickOnTheTitleMaximises();
    void loginReasonShownWhole_data();
    void loginReasonShownWhole();
    void runStateAlwaysInSight_data();
    void runStateAlwaysInSight();
    void linksWithoutABrowser_data();
    void linksWithoutABrowser();
    void everyFocusStopShowsTheFocus();
    void diagnosticLabelsKeepTheirSpelling();

private:
    // Tests that need other settings reset this before assigning a new one. In a plain assignment
    // make_unique runs first, so the old Environment's destructor would run after the new one's
    // constructor.
    std::unique_ptr<Environment> m_env;
};

void TestShellMainWindow::init()
{
    m_env = std::make_unique<Environment>();
    // When a check in init() fails, QtTest skips the test function, so nothing runs against a
    // half-made environment.
    QVERIFY(m_env->setUp(settingsWith()));
}

void TestShellMainWindow::cleanup()
{
    // Dropped here and not at the next init(), where the assignment would destroy it only after
    // its successor was constructed.
    m_env.reset();
}

void TestShellMainWindow::styleSheetNamesTheWindowsClasses()
{
    // A type selector naming a class the window no longer has drops that look without a word.
    QFile qss(QStringLiteral(MIAOLU_SOURCE_DIR "/resources/install/jie.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    // Comments go first, because a class name mentioned in one would count as a selector. The
    // match is lazy: a greedy one would swallow all rules between the first comment and the last.
    const QString sheet = QString::fromUtf8(qss.readAll())
                              .remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"),
                                                         QRegularExpression::DotMatchesEverythingOption));
    auto win = shownWindow();
    QVERIFY(win);
    QSet<QString> classes;
    // findChildren() doesn't return the object it is called on, so the window itself has to be put
    // in by hand.
    QList<QObject*> objects{win.get()};
    for (QObject* child : win->findChildren<QObject*>())
        objects << child;
    for (const QObject* o : objects) {
        // A type selector also matches subclasses, so the names of all base classes count as
        // present in the window.
        for (const QMetaObject* m = o->metaObject(); m; m = m->superClass())
            classes.insert(QString::fromLatin1(m->className()));
    }
    // Takes a capitalised word that stands where a type selector can. The character after it is
    // only looked at, not consumed: in "ToolStrip ToolButton{" the space that ends the first name
    // is still there to introduce the second.
    const QRegularExpression selector(QStringLiteral("(?:^|[\\s,}>])([A-Z][A-Za-z0-9_]*)(?=[\\s{:#.,>\\[])"));
    int own = 0;
    for (auto it = selector.globalMatch(sheet); it.hasNext();) {
        const QString name = it.next().captured(1);
        // Names that begin with Q are taken as Qt's own widgets; the window needn't hold each of
        // those.
        if (name.startsWith(QLatin1Char('Q')))
            continue;
        ++own;
        QVERIFY2(classes.contains(name), qPrintable(name + QStringLiteral(" is named in jie.qss but the window has none")));
    }
    // Without this the test would pass on a sheet, or with a pattern, that yields no class of the
    // program at all.
    QVERIFY(own > 0);
}

void TestShellMainWindow::widgetTree()
{
    auto win = shownWindow();
    QVERIFY(win);
    // The window type shares the flags value with the hints. With it masked off the comparison is
    // exact, so one hint too many fails just as a missing one does.
    const Qt::WindowFlags hints = win->windowFlags() & ~Qt::WindowType_Mask;
    QCOMPARE(hints, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    QCOMPARE(win->palette().color(QPalette::Window), QColor(73, 165, 236));
    QCOMPARE(win->windowTitle(), kTitle);
    QCOMPARE(win->titleBar()->titleLabel()->text(), kTitle);

    // Title bar, tool strip, body; no gaps.
    auto* outer = qobject_cast<QVBoxLayout*>(win->layout());
    QVERIFY(outer);
    QCOMPARE(outer->spacing(), 0);
    QCOMPARE(outer->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(outer->count(), 3);
    QCOMPARE(outer->itemAt(0)->widget(), win->titleBar());
    QCOMPARE(outer->itemAt(1)->widget(), win->toolStrip());
    // The two bars sit on each other without a gap: the title bar fills rows 0 to 19 and the strip
    // starts at row 20. Both span the width set in shownWindow().
    QCOMPARE(win->titleBar()->geometry(), QRect(0, 0, 1110, 20));
    QCOMPARE(win->toolStrip()->geometry(), QRect(0, 20, 1110, 70));

    auto* body = qobject_cast<QHBoxLayout*>(outer->itemAt(2)->layout());
    QVERIFY(body);
    QCOMPARE(body->itemAt(0)->widget(), win->tabWidget());
    // By stretch alone 1110 pixels would split into about 939 and 171. Minimum widths can shift
    // that, so the last check of this test asks only for more than three times the width of the
    // run controls.
    QCOMPARE(body->stretch(0), 11);
    QCOMPARE(body->stretch(1), 2);
    QCOMPARE(body->contentsMargins(), QMargins(0, 0, 0, 0));

    QCOMPARE(win->tabWidget()->count(), 1);
    QCOMPARE(win->tabWidget()->widget(0), win->trialListPage());
    QCOMPARE(win->tabWidget()->tabText(0), QStringLiteral("妙鹿申请试用页面"));
    QCOMPARE(win->tabWidget()->tabBar()->styleSheet(),
             QStringLiteral("QTabBar::tab{min-width:40ex; min-height:10ex;}QTabBar::tab:hover{background:rgb(255, 255, 255, 100);}"
                            "QTabBar::tab:selected{border-color: white;background:white;color:red;}"));

    // The right-hand column scrolls when the window is lower than its panels; the size grip
    // stays in the corner under it.
    auto* column = qobject_cast<QVBoxLayout*>(body->itemAt(1)->layout());
    QVERIFY(column);
    QCOMPARE(column->count(), 2);
    auto* scroll = qobject_cast<QScrollArea*>(column->itemAt(0)->widget());
    QVERIFY(scroll);
    // A scroll area that took the focus would be a Tab stop with nothing to work on;
    // tabReachesEveryButton() checks that there is none.
    QCOMPARE(scroll->focusPolicy(), Qt::NoFocus);
    auto* right = qobject_cast<QVBoxLayout*>(scroll->widget()->layout());
    QVERIFY(right);
    QCOMPARE(right->count(), 5);
    QCOMPARE(right->itemAt(0)->widget(), win->loginPanel());
    QCOMPARE(right->itemAt(1)->widget(), win->runControls());
    QCOMPARE(right->itemAt(2)->widget(), win->runNotes());
    QCOMPARE(right->itemAt(3)->widget(), static_cast<QWidget*>(win->phrasePanel()));
    // With no stretch and top alignment the four panels keep their own height, and what is left
    // over goes to the spacer behind them.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(right->stretch(i), 0);
        QCOMPARE(right->itemAt(i)->alignment(), Qt::AlignTop);
    }
    // Nothing to say about a daily run: no room taken.
    QVERIFY(win->runNotes()->isHidden());
    // spacerItem() is null for an entry that holds a widget or a layout, so this also proves that
    // the fifth entry is a spacer.
    QVERIFY(right->itemAt(4)->spacerItem());
    QVERIFY(right->itemAt(4)->spacerItem()->expandingDirections() & Qt::Vertical);
    // The size grip sits in the window's bottom-right corner.
    QCOMPARE(column->itemAt(1)->widget(), static_cast<QWidget*>(win->sizeGrip()));
    QCOMPARE(win->sizeGrip()->mapTo(win.get(), win->sizeGrip()->rect().bottomRight()), win->rect().bottomRight());
    // Small enough for a 1024×768 screen and a 1366×768 laptop at 125 %.
    QCOMPARE(win->minimumSize(), MainWindow::kMinimumSize.expandedTo(win->layout()->minimumSize()));
    // A start size below the minimum would be enlarged on the first show, and the limits checked
    // next would then say nothing about the real window.
    QVERIFY(win->minimumWidth() <= MainWindow::kStartSize.width() && win->minimumHeight() <= MainWindow::kStartSize.height());
    // The laptop's 768 rows at 125 % leave 768 / 1.25 = 614 logical rows, the lower of the two
    // heights. Its 1366 columns leave about 1092, so the width limit is the 1024 of the other
    // screen.
    QVERIFY(MainWindow::kStartSize.width() <= 1024 && MainWindow::kStartSize.height() <= 614);
    QVERIFY(win->loginPanel()->y() <= win->runControls()->y());
    QVERIFY(win->runControls()->y() <= win->phrasePanel()->y());
    // The tab takes the lion's share of the width.
    QVERIFY(win->tabWidget()->width() > 3 * win->runControls()->width());
}

void TestShellMainWindow::panelsAreWired()
{
    auto win = shownWindow();
    QVERIFY(win);
    // Neither a login nor a run exists yet, so neither button may offer anything.
    QVERIFY(!win->runControls()->startButton()->isEnabled());
    QVERIFY(!win->runControls()->pauseButton()->isEnabled());
    // disconnect() answers whether the connection was there.
    QVERIFY(QObject::disconnect(win->runControls(), &RunControls::startRequested, win->trialListPage(),
                                &TrialListPage::startRun));
    QVERIFY(QObject::disconnect(win->runControls(), &RunControls::pauseRequested, win->trialListPage(),
                                &TrialListPage::pauseRun));
}

void TestShellMainWindow::introductionAtEveryStart()
{
    // The second round shows that having been shown once doesn't switch the introduction off. The
    // first window is destroyed at the end of its round, before the next one is built.
    for (int start = 0; start < 2; ++start) {
        MainWindow win;
        const QList<IntroductionDialog*> intros = win.findChildren<IntroductionDialog*>();
        QCOMPARE(intros.size(), 1);
        QVERIFY(!intros[0]->isModal());
        QCOMPARE(intros[0]->parentWidget(), &win);
        QCOMPARE(intros[0]->windowTitle(), QStringLiteral("软件介绍"));
        QCOMPARE(win.introduction(), static_cast<QDialog*>(intros[0]));
        // Shown only after the window itself, so the window manager puts it on top.
        QVERIFY(!intros[0]->isVisible());
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        // The dialog is shown from the event loop after the window's own show, so its appearance
        // has to be waited for.
        QTRY_VERIFY(intros[0]->isVisible());
    }
    // "下次不再显示": the next start shows none, until the box is cleared again.
    {
        MainWindow win;
        auto* intro = win.findChild<IntroductionDialog*>();
        QVERIFY(intro && intro->notAgainBox());
        QVERIFY(!intro->notAgainBox()->isChecked());
        intro->notAgainBox()->click();
        // Read while the window is still open and directly after the click: the choice is stored
        // as the box changes, not when the dialog or the program closes.
        QCOMPARE(m_env->setting("show/introduction").toInt(), 0);
    }
    {
        MainWindow win;
        win.show();
        QVERIFY(QTest::qWaitForWindowExposed(&win));
        // Gives a delayed show of the dialog its chance to happen; without it the check below
        // would pass simply for being early.
        QCoreApplication::processEvents();
        QVERIFY(!win.introduction()->isVisible());
        win.toolStrip()->openPage(QStringLiteral("0"));   // still there from the tool strip
        auto* intro = win.toolStrip()->openDialog(0);
        QVERIFY(intro);
        auto* box = static_cast<IntroductionDialog*>(intro)->notAgainBox();
        QVERIFY(box->isChecked());
        box->click();
    }
    // The second click took the tick away again, and that too is stored at once. With 1 in the
    // file the next start shows the introduction again.
    QCOMPARE(m_env->setting(Keys::ShowIntroduction).toInt(), 1);
}

void TestShellMainWindow::introductionAboveTheWindow()
{
    MainWindow win;
    QDialog* intro = win.introduction();
    QVERIFY(intro);
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    QTRY_VERIFY(intro->isVisible());
    // Active, and a window of its own above the main window (transient for it).
    QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(intro));
    QVERIFY(intro->isWindow());
    // windowHandle() is null until the native window exists, so the transient parent can only be
    // compared after both windows have been shown.
    QCOMPARE(intro->windowHandle()->transientParent(), win.windowHandle());
    QVERIFY(!intro->isModal());

    // Once closed, it stays closed when the window comes back from the notification area.
    intro->close();
    // With a notification area at hand, close() hides the window and leaves the program running,
    // so the same object can come back below.
    win.close();
    QVERIFY(win.isHidden());
    win.iconActivated(QSystemTrayIcon::Trigger);
    QVERIFY(win.isVisible());
    QCoreApplication::processEvents();
    // Coming back must not go through the start-up path again: the dialog stays hidden, and the
    // count that follows shows that no second one was made.
    QVERIFY(intro->isHidden());
    QCOMPARE(win.findChildren<IntroductionDialog*>().size(), 1);
}

// "where" is taken apart by the test: a leading "filter" picks the filter field and a trailing
// "+settings" also opens the settings dialog. "logsIn" says whether Enter at that place starts a
// login or must change nothing.
void TestShellMainWindow::enterNeverHidesTheWindow_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("logsIn");
    QTest::newRow("password field") << "password" << int(Qt::Key_Return) << true;
    QTest::newRow("password field, keypad Enter") << "password" << int(Qt::Key_Enter) << true;
    QTest::newRow("account field") << "account" << int(Qt::Key_Return) << true;
    QTest::newRow("Taobao field") << "taobao" << int(Qt::Key_Return) << true;
    QTest::newRow("filter field of the list page") << "filter" << int(Qt::Key_Return) << false;
    QTest::newRow("filter field with the settings dialog open") << "filter+settings" << int(Qt::Key_Return) << false;
    QTest::newRow("the window itself") << "window" << int(Qt::Key_Return) << false;
}

void TestShellMainWindow::enterNeverHidesTheWindow()
{
    QFETCH(QString, where);
    QFETCH(int, key);
    QFETCH(bool, logsIn);
    // Declared before the window and therefore destroyed after it, so the server outlives the
    // panel that talks to it.
    TrialSite site;
    QVERIFY(site.listen());
    m_env.reset();
    m_env = std::make_unique<Environment>();
    auto settings = settingsWith();
    settings.insert(QStringLiteral("weburl/loginurl"), site.loginUrl());
    settings.insert(QStringLiteral("weburl/rooturl"), site.rootUrl());
    // With automatic login off, a login that the site records can only come from the key press.
    settings.insert(QStringLiteral("main/autologin"), 0);
    QVERIFY(m_env->setUp(settings));
    auto win = shownWindow();
    QVERIFY(win);
    QTRY_VERIFY(win->introduction()->isVisible());
    win->introduction()->close();

    const QList<QLineEdit*> loginFields = win->loginPanel()->findChildren<QLineEdit*>();
    // The fields are used by position from here on: 0 account, 1 Taobao name, 2 password. The
    // count guards those indexes.
    QCOMPARE(loginFields.size(), 3);
    const TrialSite::Account demo = site.accounts().first();
    loginFields[0]->setText(demo.name);
    loginFields[2]->setText(demo.password);
    // Taken after the fields were filled, so in the rows that don't log in any difference comes
    // from the key.
    const QString before = loginState(win->loginPanel());

    QWidget* target = win.get();
    if (where == QLatin1String("password"))
        target = loginFields[2];
    else if (where == QLatin1String("account"))
        target = loginFields[0];
    else if (where == QLatin1String("taobao"))
        target = loginFields[1];
    else if (where.startsWith(QLatin1String("filter")))
        target = win->trialListPage()->findChildren<QLineEdit*>().first();
    // Stays null in the rows without the dialog, which skips the check after the key press. It
    // would also turn null if the key got the dialog deleted.
    QPointer<QWidget> settingsDialog;
    if (where.endsWith(QLatin1String("+settings"))) {
        win->toolStrip()->openPage(QStringLiteral("2"));
        settingsDialog = win->toolStrip()->findChild<SettingsDialog*>();
        QVERIFY(settingsDialog && settingsDialog->isVisible());
    }
    // The settings dialog became the active window when it opened; the main window has to be
    // active again for the field to hold the focus.
    win->activateWindow();
    target->setFocus();

    // The Enter of the number block arrives with the keypad modifier, as it would from a real
    // keyboard.
    QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QVERIFY(win->isVisible());
    QVERIFY(!win->isMinimized());
    QVERIFY(m_env->messages.isEmpty());
    if (settingsDialog)
        QVERIFY(settingsDialog->isVisible());
    // In these rows Enter must leave the login alone: the state text is unchanged and no request
    // has reached the site.
    if (!logsIn) {
        QCOMPARE(loginState(win->loginPanel()), before);
        QVERIFY(site.logins().isEmpty());
        return;
    }
    // The first state is set within the key press and so compared without waiting. The second
    // depends on the site's answer, hence the time limit.
    QCOMPARE(loginState(win->loginPanel()), QStringLiteral("<font color='yellow'>状态:登陆中</font>"));
    QTRY_COMPARE_WITH_TIMEOUT(loginState(win->loginPanel()), QStringLiteral("<font color='yellow'>状态:已登录</font>"), 30000);
    // Exactly one, so Enter didn't trigger the login a second time by another route, such as a
    // button.
    QCOMPARE(site.logins().size(), 1);
    QVERIFY(win->isVisible());
}

void TestShellMainWindow::dragByTitleBarAndEmptySpace_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("moves");
    QTest::newRow("title label") << "title label" << true;
    QTest::newRow("empty title bar") << "title bar" << true;
    QTest::newRow("empty tool strip") << "tool strip" << true;
    QTest::newRow("support number") << "support" << true;
    QTest::newRow("minimise button") << "min button" << false;
    QTest::newRow("close button") << "close button" << false;
    QTest::newRow("tab bar") << "tab bar" << false;
}

void TestShellMainWindow::dragByTitleBarAndEmptySpace()
{
    QFETCH(QString, where);
    QFETCH(bool, moves);
    auto win = shownWindow();
    QVERIFY(win);
    QWidget* target = nullptr;
    QPoint at;
    if (where == QLatin1String("title label")) {
        target = win->titleBar()->titleLabel();
    } else if (where == QLatin1String("title bar")) {
        target = win->titleBar();
        // The middle of the bar, which is 20 pixels high, so away from the label and the buttons
        // at its ends.
        at = QPoint(win->titleBar()->width() / 2, 10);
    } else if (where == QLatin1String("tool strip")) {
        target = win->toolStrip();
        const QWidget* last = win->toolStrip()->toolButtons().last();
        // 40 pixels to the right of the last button and half-way down the strip's 70 rows: bare
        // strip, with no button under the pointer.
        at = QPoint(last->geometry().right() + 40, 35);
    } else if (where == QLatin1String("support")) {
        target = win->toolStrip()->supportLabel();
    } else if (where == QLatin1String("min button")) {
        target = win->titleBar()->minButton();
    } else if (where == QLatin1String("close button")) {
        target = win->titleBar()->closeButton();
    } else {
        target = win->tabWidget()->tabBar();
    }
    // A default QPoint is (0, 0), which isNull() reports as not chosen, so the other targets are
    // pressed in their centre.
    if (at.isNull())
        at = target->rect().center();
    // QTest sends the press straight to the target, even where a child covers the point. A real
    // click would go to that child, so the point must be free.
    QCOMPARE(target->childAt(at), nullptr);
    const QPoint before = win->pos();
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(target, at + QPoint(25, 15));
    // The window has followed the move by now, so the same local point lies another (25, 15)
    // further on the screen. The position check shows that the release doesn't move the window
    // once more.
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, at + QPoint(25, 15));
    QCOMPARE(win->pos(), moves ? before + QPoint(25, 15) : before);
    QVERIFY(win->isVisible());
}

void TestShellMainWindow::hideAndBringBack_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    const QList<QPair<const char*, QSystemTrayIcon::ActivationReason>> reasons{
        {"click", QSystemTrayIcon::Trigger}, {"double click", QSystemTrayIcon::DoubleClick}};
    // Four ways to hide times two ways to call back make eight rows.
    for (const char* how : {"close button", "minimise button", "Alt+F4", "Escape"}) {
        for (const auto& r : reasons)
            QTest::addRow("%s, %s", how, r.first) << QString::fromLatin1(how) << r.second;
    }
}

void TestShellMainWindow::hideAndBringBack()
{
    QFETCH(QString, how);
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    auto win = shownWindow();
    QVERIFY(win);
    // Somewhere the user dragged it.
    QTest::mousePress(win->titleBar()->titleLabel(), Qt::LeftButton);
    QTest::mouseMove(win->titleBar()->titleLabel(), win->titleBar()->titleLabel()->rect().center() + QPoint(33, 21));
    QTest::mouseRelease(win->titleBar()->titleLabel(), Qt::LeftButton);
    // Recorded after the drag, so the last check can tell the user's place from the one in
    // shownWindow().
    const QRect geometry = win->geometry();

    // Alt+F4 is played by closing the native window, the way in which a window manager's request
    // arrives, and not by QWidget::close().
    if (how == QLatin1String("close button"))
        QTest::mouseClick(win->titleBar()->closeButton(), Qt::LeftButton);
    else if (how == QLatin1String("minimise button"))
        QTest::mouseClick(win->titleBar()->minButton(), Qt::LeftButton);
    else if (how == QLatin1String("Alt+F4"))
        win->windowHandle()->close();
    else
        QTest::keyClick(win.get(), Qt::Key_Escape);

    QVERIFY(win->isHidden());
    // A minimised window would still have its place in the task bar; going to the notification
    // area means hidden.
    QVERIFY(!win->isMinimized());
    QVERIFY(win->trayIcon()->isVisible());
    QVERIFY(m_env->messages.isEmpty());

    // Emitting the icon's own signal covers the connection to the window as well as the reaction
    // to it.
    Q_EMIT win->trayIcon()->activated(reason);
    QVERIFY(win->isVisible());
    QVERIFY(!win->isMinimized());
    QCOMPARE(win->geometry(), geometry);
}

void TestShellMainWindow::otherActivationsDoNothing_data()
{
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::newRow("context") << QSystemTrayIcon::Context;
    QTest::newRow("middle click") << QSystemTrayIcon::MiddleClick;
    QTest::newRow("unknown") << QSystemTrayIcon::Unknown;
}

void TestShellMainWindow::otherActivationsDoNothing()
{
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    auto win = shownWindow();
    QVERIFY(win);
    // The window is hidden first, because on a visible one a wrong reaction to these reasons
    // couldn't be seen.
    win->close();
    QVERIFY(win->isHidden());
    Q_EMIT win->trayIcon()->activated(reason);
    QVERIFY(win->isHidden());
}

void TestShellMainWindow::minimisedWindowComesBackNormal()
{
    auto win = shownWindow();
    QVERIFY(win);
    // Minimised from outside, past the title bar's button, which would hide the window. The icon
    // has to undo this state as well, not only the hidden one.
    win->showMinimized();
    QVERIFY(win->isMinimized());
    Q_EMIT win->trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!win->isMinimized());
    QVERIFY(win->isVisible());
}

void TestShellMainWindow::quitEntryEndsFromAnyState_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("visible") << "visible";
    QTest::newRow("hidden") << "hidden";
    QTest::newRow("dialog open") << "dialog";
}

void TestShellMainWindow::quitEntryEndsFromAnyState()
{
    QFETCH(QString, state);
    auto win = shownWindow();
    QVERIFY(win);
    QVERIFY(!win->trayIcon()->icon().isNull());
    QCOMPARE(win->trayIcon()->contextMenu(), win->trayMenu());
    const QList<QAction*> entries = win->trayMenu()->actions();
    // "退出登录", then "退出" last.
    QCOMPARE(entries.constLast(), win->quitAction());
    QCOMPARE(entries.constLast()->text(), QStringLiteral("退出"));
    // Separators are actions too, so second from last also means that no separator stands between
    // the two entries.
    QCOMPARE(entries.at(entries.size() - 2), win->logoutAction());

    if (state == QLatin1String("hidden"))
        win->close();
    else if (state == QLatin1String("dialog"))
        win->toolStrip()->openPage(QStringLiteral("2"));

    // trigger() runs the slot before it returns, so the exception arrives here. If nothing is
    // thrown the status stays 0 and the comparison with -1 fails.
    int status = 0;
    try {
        win->quitAction()->trigger();
    } catch (const ProcessEnded& ended) {
        status = ended.status;
    }
    QCOMPARE(status, -1);
}

// Without an icon nothing could bring a hidden window back. So the ways that normally hide it
// split here: minimise button and Escape really minimise, while closing ends the program.
void TestShellMainWindow::withoutNotificationArea_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("minimise button") << "minimise button" << "minimised";
    QTest::newRow("Escape") << "Escape" << "minimised";
    QTest::newRow("close button") << "close button" << "ended";
    QTest::newRow("Alt+F4") << "Alt+F4" << "ended";
}

void TestShellMainWindow::withoutNotificationArea()
{
    QFETCH(QString, how);
    QFETCH(QString, outcome);
    // Set before the window is built, so the constructor already finds no notification area.
    setTrayAvailableForTesting(false);
    auto win = shownWindow();
    QVERIFY(win);
    int status = 0;
    try {
        if (how == QLatin1String("minimise button"))
            QTest::mouseClick(win->titleBar()->minButton(), Qt::LeftButton);
        else if (how == QLatin1String("close button"))
            QTest::mouseClick(win->titleBar()->closeButton(), Qt::LeftButton);
        else if (how == QLatin1String("Alt+F4"))
            win->windowHandle()->close();
        else
            QTest::keyClick(win.get(), Qt::Key_Escape);
    } catch (const ProcessEnded& ended) {
        status = ended.status;
    }
    if (outcome == QLatin1String("ended")) {
        QCOMPARE(status, -1);
    } else {
        // Here no exception may have come, and the window has to remain reachable through the task
        // bar: minimised but not hidden.
        QCOMPARE(status, 0);
        QVERIFY(win->isMinimized());
        QVERIFY(!win->isHidden());
        win->showNormal();
    }
}

// "hidden" means out of the user's sight. With a notification area the minimise button hides the
// window, without one it minimises it, and the test treats both alike.
void TestShellMainWindow::runSummaryBalloon_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("notifier");   // a notification service the session bus starts on demand
    QTest::addColumn<QString>("told");    // "desktop", "balloon" or "" (the window says it)
    QTest::newRow("hidden in the tray, a notifier") << true << true << true << "desktop";
    QTest::newRow("hidden in the tray, no notifier") << true << true << false << "balloon";
    QTest::newRow("on screen") << false << true << true << "";
    QTest::newRow("minimised, no notification area, a notifier") << true << false << true << "desktop";
    QTest::newRow("minimised, no notification area, no notifier") << true << false << false << "";
}

// A run's end reaches the desktop's notification service, started by the bus on demand
// (a desktop without an XEmbed tray shows no balloon); the balloon where none answers.
void TestShellMainWindow::runSummaryBalloon()
{
    QFETCH(bool, hidden);
    QFETCH(bool, tray);
    QFETCH(bool, notifier);
    QFETCH(QString, told);
    PrivateBus bus;
    // The notifier is registered before the bus starts, which then launches it on the first call.
    if (notifier)
        QVERIFY(bus.addNotifier(QStringLiteral("markup")));
    QString why;
    QVERIFY2(bus.start(QProcessEnvironment::systemEnvironment(), &why), qPrintable(why));
    // The window must find the private bus from its first call, so the variable is changed before
    // it is built. At the end locals go in reverse order: first the window, then the old address
    // is put back, then the bus ends.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    const auto restore = qScopeGuard([&address] { qputenv("DBUS_SESSION_BUS_ADDRESS", address); });
    setTrayAvailableForTesting(tray);
    auto win = shownWindow();
    QVERIFY(win);
    if (hidden)
        QTest::mouseClick(win->titleBar()->minButton(), Qt::LeftButton);
    QCOMPARE(win->isVisible() && !win->isMinimized(), !hidden);
    // The counts for refused and failed keep their defaults and appear as 0 in the expected text.
    // The run's closing words lose their font and B tags and stand in brackets at the end.
    RunSummary summary;
    summary.applied = 3;
    summary.already = 1;
    summary.skipped = 182;
    summary.filtered = 13;
    // What the trial list page says when a run ends.
    Q_EMIT win->trialListPage()->runFinished(summary, QStringLiteral("<font color='red'><B>采集完所有商品,程序停止</B></font>"));
    // Whether it becomes a desktop notice or a balloon is settled only once the notifier has
    // answered or the wait for it is over, so the limit is that wait plus five seconds.
    QTRY_COMPARE_WITH_TIMEOUT(win->noticesUnderWay(), 0, DesktopNotice::kWaitMs + 5000);
    const QString text = QStringLiteral("妙鹿自动申请：成功3 已申请1 拒绝0 失败0 跳过182 过滤13（采集完所有商品,程序停止）");
    // At most one of the two may carry the text. In the rows with an empty "told" both stay empty,
    // since the window itself says it.
    QCOMPARE(win->lastDesktopNotice(), told == QLatin1String("desktop") ? text : QString());
    QCOMPARE(win->lastBalloon(), told == QLatin1String("balloon") ? text : QString());
    const QList<QJsonObject> shown = bus.recorded();
    // What the notifier received, as opposed to what the window believes it sent in the check
    // above.
    QCOMPARE(shown.size(), told == QLatin1String("desktop") ? 1 : 0);
    if (!shown.isEmpty()) {
        QCOMPARE(shown.first().value(QStringLiteral("body")).toString(), text);
        // In the desktop notification specification urgency 1 is normal, which fits a run that
        // came to its end.
        QCOMPARE(shown.first().value(QStringLiteral("urgency")).toInt(), 1);
    }
    if (!tray)
        win->showNormal();
}

// 显示主窗口, 开始申请, 暂停申请, 退出登录, 退出; the run's entries follow the run buttons.
void TestShellMainWindow::trayMenuFollowsTheRun()
{
    auto win = shownWindow();
    QVERIFY(win);
    QStringList texts;
    for (QAction* a : win->trayMenu()->actions())
        if (!a->isSeparator())
            texts << a->text();
    QCOMPARE(texts, (QStringList{QStringLiteral("显示主窗口"), QStringLiteral("开始申请"), QStringLiteral("暂停申请"),
                                 QStringLiteral("退出登录"), QStringLiteral("退出")}));
    QVERIFY(!win->startAction()->isEnabled());
    QVERIFY(!win->pauseAction()->isEnabled());
    // Enabling the button by hand is enough, because the menu entry follows the button's state and
    // not the login itself.
    win->runControls()->startButton()->setEnabled(true);   // as after a login
    QVERIFY(win->startAction()->isEnabled());
    // As while a run works.
    win->runControls()->startButton()->setEnabled(false);
    win->runControls()->pauseButton()->setEnabled(true);
    QVERIFY(!win->startAction()->isEnabled());
    QVERIFY(win->pauseAction()->isEnabled());

    // The entries do what the buttons do.
    QVERIFY(QObject::disconnect(win->runControls(), &RunControls::pauseRequested, win->trialListPage(),
                                &TrialListPage::pauseRun));
    // With the page disconnected just above, the request is only counted here and acts on no run.
    QSignalSpy pause(win->runControls(), &RunControls::pauseRequested);
    win->pauseAction()->trigger();
    // The signal may follow the trigger a moment later, so it is waited for.
    QTRY_COMPARE(pause.size(), 1);
    win->close();
    QVERIFY(!win->isVisible());
    win->showAction()->trigger();
    QVERIFY(win->isVisible());
}

void TestShellMainWindow::quitDuringARunAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestShellMainWindow::quitDuringARunAsksFirst()
{
    QFETCH(bool, yes);
    auto win = shownWindow();
    QVERIFY(win);
    win->introduction()->close();
    // A run under way: its first list page is slow to come.
    TrialSite site;
    // A delay of 1.5 seconds on the list route keeps the run busy while the question is asked and
    // answered.
    TrialSite::Fault slow;
    slow.latencyMs = 1500;
    site.setFault(TrialSite::Route::List, slow);
    QVERIFY(site.listen());
    win->settings().setForSession(SettingKey::ListUrl, site.listTemplate());
    win->settings().setForSession(SettingKey::RootUrl, site.rootUrl());
    win->trialListPage()->startRun();
    QVERIFY(win->trialListPage()->runActive());
    // The "no" row returns with the run still going. The guard is declared after the window and
    // the site, so it ends the run while both still exist.
    const auto endRun = qScopeGuard([&win] {
        if (win->trialListPage()->run()->isActive())
            win->trialListPage()->run()->abandon();
    });
    QString asked;
    // The question box runs its own event loop inside trigger(), so the code after that call waits
    // for an answer. The timer is set beforehand, fires within that loop, notes the text and
    // presses the button.
    QTimer::singleShot(0, [&asked, yes] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        asked = box->text();
        box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    // The end comes from the event loop once the page under way came: recorded, not thrown.
    int status = 0;
    win->setEndLaterForTesting([&status](int s) { status = s; });
    win->quitAction()->trigger();
    QCOMPARE(asked, QStringLiteral("申请正在进行中，确定要退出吗？"));
    if (!yes) {
        // After "no" the run goes on as if nothing had been asked, and no end was requested.
        QCOMPARE(status, 0);
        QVERIFY(win->trialListPage()->runWorking());
        return;
    }
    // Nothing more is sent; the list page under way finishes, then the program ends.
    QCOMPARE(status, 0);
    // "Yes" first asks the run to pause, and the status above is still 0. The end follows only
    // when the delayed list page has come, well within the ten seconds.
    QVERIFY(win->trialListPage()->pauseAsked());
    QTRY_COMPARE_WITH_TIMEOUT(status, -1, 10000);
    QVERIFY(!win->trialListPage()->runWorking());
}

// SIGTERM and SIGHUP (a logout, a shutdown) end the program as "退出" answered yes: the
// application under way is answered and recorded, nothing more is sent, the program ends.
void TestShellMainWindow::stopSignalEndsAsQuit_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestShellMainWindow::stopSignalEndsAsQuit()
{
    QFETCH(int, signalNumber);
    TrialSite site;
    // Three pages of ten items each. The signal comes at the third application, so 27 items are
    // left that a run which ignored it would go on to send.
    site.setItemCount(30);
    site.setItemsPerPage(10);
    TrialSite::Fault slow;
    // Each application takes 300 ms to be answered, which is the time in which the signal finds
    // the third one still open.
    slow.latencyMs = 300;
    site.setFault(TrialSite::Route::Apply, slow);
    QVERIFY(site.listen());
    auto win = shownWindow();
    QVERIFY(win);
    win->introduction()->close();
    // The three filter switches are set to 0 so that these filters hold back none of the listed
    // items and the third application is certain to come.
    for (auto [key, value] : {std::pair{SettingKey::LoginUrl, QVariant(site.loginUrl())},
                              std::pair{SettingKey::RootUrl, QVariant(site.rootUrl())},
                              std::pair{SettingKey::ListUrl, QVariant(site.listTemplate())},
                              std::pair{SettingKey::ExcludeFilterOn, QVariant(0)},
                              std::pair{SettingKey::RequireFilterOn, QVariant(0)},
                              std::pair{SettingKey::PriceFilterOn, QVariant(0)}})
        win->settings().setForSession(key, value);
    const TrialSite::Account demo = site.accounts().first();
    const QList<QLineEdit*> fields = win->loginPanel()->findChildren<QLineEdit*>();
    fields[0]->setText(demo.name);
    fields[1]->setText(demo.taobao);
    fields[2]->setText(demo.password);
    // Created before login() is called, so the signal can't be missed.
    QSignalSpy loggedIn(win->loginPanel(), &LoginPanel::loggedIn);
    win->loginPanel()->login();
    QVERIFY(loggedIn.wait(30000));
    int status = 0;
    win->setEndLaterForTesting([&status](int s) { status = s; });
    int sentAtSignal = -1;
    // The site emits this on receiving an application, before its delayed answer is in. The window
    // as context object ends the connection when the window goes.
    connect(&site, &TrialSite::applicationReceived, win.get(), [&, signalNumber] {
        // sentAtSignal is also the latch: it leaves -1 at the third application, so the signal is
        // raised once.
        if (site.applications().size() == 3 && sentAtSignal < 0) {
            sentAtSignal = 3;
            ::raise(signalNumber);   // while the third application is on its way
        }
    });
    win->runControls()->startButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(status, -1, 30000);
    QCOMPARE(sentAtSignal, 3);
    // Counted after the program's end: the site got nothing beyond the application that was open
    // when the signal came.
    QCOMPARE(int(site.applications().size()), 3);
    // The three are in the history: the next run would not send them again.
    QSet<QString> recorded;
    // Read from the database and not from the window, because the next run decides by this record
    // which items to leave out.
    QVERIFY(History::recordedIds(Database::handle(), demo.name, &recorded).done());
    QCOMPARE(recorded.size(), 3);
    for (const TrialSite::Application& a : site.applications())
        QVERIFY(recorded.contains(a.id));
    win->trialListPage()->run()->abandon();
}

void TestShellMainWindow::firstCloseSaysWhereItWent()
{
    auto win = shownWindow();
    QVERIFY(win);
    // The first close explains itself with a balloon that names the notification area. The second
    // close further down has to leave the last balloon as it was.
    win->close();
    QVERIFY(win->lastBalloon().contains(QStringLiteral("通知区域")));
    win->bringToFront();
    QVERIFY(win->isVisible());
    win->announceRunEnd(RunSummary(), QString());   // says nothing while in view; the next close says nothing new
    const QString before = win->lastBalloon();
    win->close();
    QCOMPARE(win->lastBalloon(), before);
}

void TestShellMainWindow::runStopWhileHidden_data()
{
    QTest::addColumn<bool>("hidden");
    QTest::newRow("hidden") << true;
    QTest::newRow("in view") << false;
}

// A stop while the window is hidden is a tray message, and stays in the run's last one.
void TestShellMainWindow::runStopWhileHidden()
{
    QFETCH(bool, hidden);
    auto win = shownWindow();
    QVERIFY(win);
    if (hidden)
        win->close();
    const QString stop = QStringLiteral("<font color='red' size=4><B>网站连续10次没有回应</B></font>");
    // The return value tells the caller whether the window took the notice over. It is true only
    // while the window is hidden; in view it is false and no balloon appears, as the last
    // comparison shows.
    QCOMPARE(win->showRunNotice(stop), hidden);
    QTRY_COMPARE(win->noticesUnderWay(), 0);
    if (hidden)
        QCOMPARE(win->lastBalloon(), QStringLiteral("网站连续10次没有回应"));
    // The end's line carries the stop's reason with the counts.
    RunSummary summary;
    summary.applied = 1;
    Q_EMIT win->trialListPage()->runFinished(summary, QStringLiteral("<B>申请已停止：网站连续10次没有回应</B>"));
    QTRY_COMPARE(win->noticesUnderWay(), 0);
    // The default counts are written out as 0 and the closing words follow without their B tags.
    // In view neither the stop nor the end may have left a balloon.
    QCOMPARE(win->lastBalloon(),
             hidden ? QStringLiteral("妙鹿自动申请：成功1 已申请0 拒绝0 失败0 跳过0 过滤0（申请已停止：网站连续10次没有回应）") : QString());
}

void TestShellMainWindow::runStopToTheDesktop_data()
{
    QTest::addColumn<QString>("message");   // the run's, as its box would show it
    QTest::addColumn<QString>("words");     // what a person reads
    QTest::addColumn<int>("urgency");
    // Urgency 2 is critical in the desktop notification specification.
    QTest::newRow("a person must log in") << Messages::personNeededRun()
                                          << "登录已失效，网站要求由人完成登录（验证码等），申请已停止。请点“手动登录”登录一次后再开始申请。" << 2;
    // The site's words contain a tag and an ampersand. The reader must see those characters as
    // they are, so the expected words hold the link as plain text and not as its caption.
    QTest::newRow("the site's words, a link among them") << Messages::accountRefused(QStringLiteral("<a href='http://x.test/'>申诉</a> & 限额"))
                                                          << "网站拒绝了本账号的申请，申请已停止：<a href='http://x.test/'>申诉</a> & 限额" << 1;
}

// A stop while hidden reaches the desktop's notifier as the words it is: the site's markup
// never as markup, and a person-needed stop kept on screen until seen.
void TestShellMainWindow::runStopToTheDesktop()
{
    QFETCH(QString, message);
    QFETCH(QString, words);
    QFETCH(int, urgency);
    PrivateBus bus;
    QVERIFY(bus.addNotifier(QStringLiteral("markup")));
    QString why;
    QVERIFY2(bus.start(QProcessEnvironment::systemEnvironment(), &why), qPrintable(why));
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    const auto restore = qScopeGuard([&address] { qputenv("DBUS_SESSION_BUS_ADDRESS", address); });
    auto win = shownWindow();
    QVERIFY(win);
    win->close();
    QVERIFY(win->showRunNotice(message));
    QTRY_COMPARE_WITH_TIMEOUT(win->noticesUnderWay(), 0, DesktopNotice::kWaitMs + 5000);
    QCOMPARE(win->lastDesktopNotice(), words);
    QCOMPARE(bus.recorded().size(), 1);
    const QJsonObject shown = bus.recorded().first();
    // This notifier announces that it reads markup, so the body has to be escaped on the way: "&
    // 限额" arrives as "&amp; 限额", and "<a" as "&lt;a". Otherwise the desktop would turn the site's
    // text into a link.
    QCOMPARE(shown.value(QStringLiteral("body")).toString(), words.toHtmlEscaped());
    QCOMPARE(shown.value(QStringLiteral("urgency")).toInt(), urgency);
}

void TestShellMainWindow::titleAndTooltipNameTheProgram()
{
    auto win = shownWindow();
    QVERIFY(win);
    QCOMPARE(win->windowTitle(), kTitle);
    // The icon's tip begins with the program's own name, whatever the title; the run's
    // progress follows it.
    const QString name = QStringLiteral("妙鹿自动申请软件");
    QCOMPARE(win->trayIcon()->toolTip(), name);
    const QString line = QStringLiteral("第1/3页 · 第4件 · 成功3 已申请0 拒绝0 失败0 过滤1 跳过0");
    Q_EMIT win->trialListPage()->progressChanged(line);
    QCOMPARE(win->trayIcon()->toolTip(), name + QLatin1Char('\n') + line);
    // An empty line stands for no progress. The tip goes back to the bare name, without a line
    // break left at its end.
    Q_EMIT win->trialListPage()->progressChanged(QString());
    QCOMPARE(win->trayIcon()->toolTip(), name);
}

void TestShellMainWindow::stripEntriesOpenEachDialogOnce_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QString>("title");
    QTest::newRow("introduction") << 0 << QByteArray("IntroductionDialog") << QStringLiteral("软件介绍");
    QTest::newRow("agency") << 1 << QByteArray("AgencyDialog") << QStringLiteral("代理合作");
    QTest::newRow("settings") << 2 << QByteArray("SettingsDialog") << QStringLiteral("功能设置");
    QTest::newRow("reward") << 3 << QByteArray("RewardDialog") << QStringLiteral("有奖参与");
    QTest::newRow("about") << 4 << QByteArray("AboutDialog") << QStringLiteral("关于软件");
}

void TestShellMainWindow::stripEntriesOpenEachDialogOnce()
{
    QFETCH(int, entry);
    QFETCH(QByteArray, className);
    QFETCH(QString, title);
    auto win = shownWindow();
    QVERIFY(win);
    ToolStrip* strip = win->toolStrip();
    QCOMPARE(strip->toolButtons().size(), 5);
    ToolButton* button = strip->toolButtons().at(entry);
    // Zero even in the introduction's row. The dialog from start-up is a child of the main window,
    // and only windows below the strip are counted here.
    const int before = countWindows(strip, className.constData(), title);
    QCOMPARE(before, 0);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(countWindows(strip, className.constData(), title), 1);
    // A QPointer turns null when its object is deleted, so the check after close() proves that the
    // dialog was hidden and not destroyed on the spot.
    QPointer<QDialog> first = strip->openDialog(entry);
    QVERIFY(first);
    // A click on the caption, a right click and another click raise the one that is open.
    QTest::mouseClick(button->captionLabel(), Qt::LeftButton);
    // The right button must neither open a second dialog nor close the one that is open.
    QTest::mouseClick(button, Qt::RightButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(countWindows(strip, className.constData(), title), 1);
    QCOMPARE(strip->openDialog(entry), first.data());
    QVERIFY(!first->isModal());
    QCOMPARE(first->parentWidget(), strip);

    // Closing it only hides it; the next click opens it afresh.
    first->close();
    QVERIFY(first);
    QVERIFY(first->isHidden());
    QVERIFY(win->isVisible());
    // openDialog() answers only for a dialog that is open, so it is null here although the object
    // still exists. The dialog of the next click is another object and starts without leftovers of
    // this one.
    QVERIFY(!strip->openDialog(entry));
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(countWindows(strip, className.constData(), title), 1);
    QVERIFY(strip->openDialog(entry) && strip->openDialog(entry) != first.data());
}

// "登录时密码显示星号" is saved as it is ticked; the login panel's field follows then, not
// at the next start.
void TestShellMainWindow::passwordMaskFollowsTheSettingAtOnce()
{
    // Written before the window exists, so the password field starts out masked. The loop below
    // finds the field by just that property.
    openSettingsFile()->setValue(QLatin1String(Keys::ShowPasswd), 1);
    auto win = shownWindow();
    QVERIFY(win);
    QLineEdit* passwd = nullptr;
    for (QLineEdit* edit : win->loginPanel()->findChildren<QLineEdit*>())
        if (edit->echoMode() == QLineEdit::Password)
            passwd = edit;
    QVERIFY(passwd);
    win->toolStrip()->openPage(QStringLiteral("2"));
    auto* settings = qobject_cast<SettingsDialog*>(win->toolStrip()->openDialog(DialogRegistry::Settings));
    QVERIFY(settings);
    QVERIFY(settings->showPasswdBox()->isChecked());
    QTest::mouseClick(settings->showPasswdBox(), Qt::LeftButton);
    QCOMPARE(passwd->echoMode(), QLineEdit::Normal);
    QTest::mouseClick(settings->showPasswdBox(), Qt::LeftButton);
    QCOMPARE(passwd->echoMode(), QLineEdit::Password);
    settings->close();
}

void TestShellMainWindow::stripIgnoresUnknownKeys()
{
    auto win = shownWindow();
    QVERIFY(win);
    // The number of dialogs below the strip, open or not, must be the same after the unknown keys.
    const int before = win->toolStrip()->findChildren<QDialog*>().size();
    // "5" lies just behind the last entry and "-1" before the first. "00" would read as 0 if it
    // were converted to a number, so it shows that keys are compared as text.
    for (const char* key : {"5", "-1", "", "x", "00"})
        win->toolStrip()->openPage(QString::fromLatin1(key));
    QCOMPARE(win->toolStrip()->findChildren<QDialog*>().size(), before);
}

void TestShellMainWindow::stripLayout()
{
    auto win = shownWindow();
    QVERIFY(win);
    ToolStrip* strip = win->toolStrip();
    const QStringList captions{"软件介绍", "代理合作", "功能设置", "有奖参与", "关于软件"};
    // Holds the right edge of the button before. It starts at -1 so that a first button at 0
    // passes too, and after the loop it is the edge of the last button.
    int x = -1;
    for (int i = 0; i < 5; ++i) {
        ToolButton* b = strip->toolButtons().at(i);
        QCOMPARE(b->captionLabel()->text(), QStringLiteral("<font color='yellow'>%1</font>").arg(captions[i]));
        QCOMPARE(b->height(), 70);
        QCOMPARE(b->y(), 0);
        QVERIFY(b->x() > x);
        x = b->geometry().right();
        QVERIFY(!b->iconLabel()->pixmap().isNull());
    }
    // The buttons stay packed at the left; the support row sits at five sevenths of the rest.
    const QRect support = strip->supportLabel()->geometry().united(strip->chatLabel()->geometry());
    const int leftGap = support.left() - x;
    // QRect::right() is the last pixel inside the rectangle, so the strip's own last pixel is
    // width() - 1.
    const int rightGap = strip->width() - 1 - support.right();
    // Five sevenths on the left and two on the right mean leftGap * 2 == rightGap * 5, for example
    // 500 and 200. A shift by d pixels changes both gaps and with them the difference by 7 * d, so
    // the limit allows just under 20 pixels.
    QVERIFY2(qAbs(leftGap * 2 - rightGap * 5) < 7 * 20, qPrintable(QStringLiteral("%1 / %2").arg(leftGap).arg(rightGap)));
    QVERIFY(strip->toolButtons().at(1)->x() - strip->toolButtons().at(0)->geometry().right() < 20);
}

void TestShellMainWindow::supportContact_data()
{
    QTest::addColumn<QString>("qq");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("url");
    QTest::newRow("configured number") << "12345" << "<font color='white' size=4><B>客服QQ:12345</B></font>"
                                       << "http://wpa.qq.com/msgrd?v=3&uin=12345&site=qq&menu=yes";
    QTest::newRow("empty number") << "" << "<font color='white' size=4><B>客服QQ:</B></font>"
                                  << "http://wpa.qq.com/msgrd?v=3&uin=&site=qq&menu=yes";
    // The same number needs two kinds of escaping. The label gets HTML entities; the address gets
    // percent codes, so the & and = in it can't begin another parameter of the query.
    QTest::newRow("markup stays text") << "1<b>2&x=3" << "<font color='white' size=4><B>客服QQ:1&lt;b&gt;2&amp;x=3</B></font>"
                                       << "http://wpa.qq.com/msgrd?v=3&uin=1%3Cb%3E2%26x%3D3&site=qq&menu=yes";
}

void TestShellMainWindow::supportContact()
{
    QFETCH(QString, qq);
    QFETCH(QString, label);
    QFETCH(QString, url);
    m_env.reset();  // its clean-up must not undo the new one
    m_env = std::make_unique<Environment>();
    QVERIFY(m_env->setUp(settingsWith(qq)));
    auto win = shownWindow();
    QVERIFY(win);
    // The file holds the number as Base64; the settings give it back decoded, and this holds for
    // the empty number as well.
    QCOMPARE(win->settings().text(SettingKey::SupportQq), qq);
    QLabel* support = win->toolStrip()->supportLabel();
    QCOMPARE(support->text(), label);
    QLabel* chat = win->toolStrip()->chatLabel();
    // With openExternalLinks the label would open the address by itself, and the window would have
    // no say in it.
    QVERIFY(!chat->openExternalLinks());
    QVERIFY(chat->text().contains(QStringLiteral("target=\"blank\"")));
    QVERIFY(chat->text().contains(QStringLiteral("qq.gif")));
    // The chat image is shown at its own size.
    QVERIFY(chat->sizeHint().width() >= 77);

    // A click on the image follows the link, through the scheme check.
    const QPoint onImage(chat->contentsRect().left() + 20, chat->height() / 2);
    QTest::mouseClick(chat, Qt::LeftButton, Qt::NoModifier, onImage);
    QCOMPARE(m_env->openedUrls.size(), 1);
    // Fully encoded, because in a decoded form an escaped & in the number would look the same as
    // one that separates parameters.
    QCOMPARE(m_env->openedUrls[0].toString(QUrl::FullyEncoded), url);
}

void TestShellMainWindow::resizableFromTheCorner()
{
    auto win = shownWindow();
    QVERIFY(win);
    // The introduction is waited for and closed, so it can't come up over the window in the middle
    // of a drag.
    QTRY_VERIFY(win->introduction()->isVisible());
    win->introduction()->close();
    ResultsTable* table = win->trialListPage()->findChild<ResultsTable*>();
    QVERIFY(table);
    const QSize tableBefore = table->size();
    QSizeGrip* grip = win->sizeGrip();
    QVERIFY(grip->isVisible());

    // The grip travels with the corner while it is dragged, so a fixed local point would mean a
    // different place after each step. The target is kept as a global point and mapped anew for
    // the move and for the release.
    auto dragGrip = [grip](QPoint by) {
        const QPoint start = grip->rect().center();
        const QPoint global = grip->mapToGlobal(start);
        QTest::mousePress(grip, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(grip, grip->mapFromGlobal(global + by));
        QTest::mouseRelease(grip, Qt::LeftButton, Qt::NoModifier, grip->mapFromGlobal(global + by));
    };
    const QPoint topLeft = win->pos();
    dragGrip(QPoint(160, 240));
    QCOMPARE(win->size(), QSize(1110 + 160, 500 + 240));
    // Only the bottom-right corner moves; the window's own position stays.
    QCOMPARE(win->pos(), topLeft);
    // The results table takes the height that was added.
    QCOMPARE(table->height(), tableBefore.height() + 240);
    QVERIFY(table->width() > tableBefore.width());
    // Its columns fill it to the right edge (or scroll sideways where the status column
    // would be narrower than its own width).
    QVERIFY(table->horizontalHeader()->length() >= table->viewport()->width());

    // Never smaller than the minimum.
    dragGrip(QPoint(-900, -900));
    // From 1270 × 740 the drag asks for 370 × -160, which ends at the minimum. resize() below is
    // held by the same limit.
    QCOMPARE(win->size(), win->minimumSize());
    win->resize(500, 300);
    QCOMPARE(win->size(), win->minimumSize());
}

void TestShellMainWindow::fitToScreen_data()
{
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("fitted");
    // In every row the size is settled first: cut to the free area, but never below 1110 × 500.
    // Then the window is shifted until its right and bottom edges fit, and where it doesn't fit
    // the left and top edges win.
    const QRect desk(0, 0, 1600, 1000);
    QTest::newRow("inside stays") << QRect(100, 80, 1200, 700) << desk << QRect(100, 80, 1200, 700);
    // 1600 - 1200 = 400 and 1000 - 700 = 300: pushed in just far enough for the far edges to
    // touch.
    QTest::newRow("off to the right and below") << QRect(5000, 4000, 1200, 700) << desk << QRect(400, 300, 1200, 700);
    QTest::newRow("off to the left and above") << QRect(-3000, -900, 1200, 700) << desk << QRect(0, 0, 1200, 700);
    QTest::newRow("partly over the right edge") << QRect(700, 100, 1200, 700) << desk << QRect(400, 100, 1200, 700);
    QTest::newRow("larger than the screen") << QRect(-10, -10, 3000, 2000) << desk << QRect(0, 0, 1600, 1000);
    QTest::newRow("smaller than the minimum") << QRect(50, 60, 300, 200) << desk << QRect(50, 60, 1110, 500);
    // The second screen reaches from 1600 to 2880, so a width of 1200 starts at 1680 at the
    // latest. The result must not fall back to the first screen.
    QTest::newRow("second screen to the right") << QRect(1700, 50, 1200, 600) << QRect(1600, 0, 1280, 1024)
                                                << QRect(1680, 50, 1200, 600);
    QTest::newRow("free area below a panel") << QRect(0, 0, 1200, 700) << QRect(0, 30, 1600, 970) << QRect(0, 30, 1200, 700);
    // A screen smaller than the minimum: the top-left corner, where the title bar is, stays on it.
    QTest::newRow("screen smaller than the minimum") << QRect(300, 300, 1110, 500) << QRect(0, 0, 800, 600)
                                                     << QRect(0, 100, 1110, 500);
}

void TestShellMainWindow::fitToScreen()
{
    QFETCH(QRect, wanted);
    QFETCH(QRect, available);
    QFETCH(QRect, fitted);
    // The calculation takes the free area and the minimum as arguments, so it can be checked for
    // screens that this machine doesn't have.
    QCOMPARE(MainWindow::fitToScreen(wanted, available, QSize(1110, 500)), fitted);
}

void TestShellMainWindow::geometryKeptAcrossStarts_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("hidden to the notification area") << "hide";
    QTest::newRow("quit from the icon's menu") << "quit";
    QTest::newRow("moved and left open") << "settle";
}

void TestShellMainWindow::geometryKeptAcrossStarts()
{
    QFETCH(QString, how);
    const QRect place(230, 140, 1250, 640);
    {
        auto win = shownWindow();
        QVERIFY(win);
        // A place that is on the test's screen and above the minimum size, so the next start has
        // no reason to correct it.
        win->setGeometry(place);
        QCOMPARE(win->geometry(), place);
        if (how == QLatin1String("hide")) {
            win->close();
            QVERIFY(win->isHidden());
        } else if (how == QLatin1String("quit")) {
            QVERIFY_THROWS_EXCEPTION(ProcessEnded, win->quitAction()->trigger());
        }
        // The "settle" row does nothing beyond the move, so the place must be saved by itself
        // after a while; hence the wait. The text is x, y, width and height with single spaces.
        QTRY_COMPARE_WITH_TIMEOUT(m_env->setting(Keys::ShowGeometry).toString(), QStringLiteral("230 140 1250 640"), 5000);
    }
    // The next start.
    MainWindow next;
    // The place is taken up in the constructor. It is compared again after the show, which must
    // not move the window.
    QCOMPARE(next.geometry(), place);
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCOMPARE(next.geometry(), place);
}

// The file is edited by hand while the window waits in the tray; the next move saves its place.
void TestShellMainWindow::handEditWhileInTheTray_data()
{
    // "readable" tells whether the settings file can still be understood with the edit put in
    // front of it.
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<bool>("readable");
    QTest::newRow("a # comment") << QByteArray("# account of the family PC\n") << true;
    QTest::newRow("a line without =") << QByteArray("account of the family PC\n") << false;
    // Not valid UTF-8: the first of the two bytes opens a two-byte sequence and the second is no
    // continuation byte.
    QTest::newRow("a GBK byte") << QByteArray("[note]\ntext=\xd5\xc5\n") << false;
}

void TestShellMainWindow::handEditWhileInTheTray()
{
    QFETCH(QByteArray, edit);
    QFETCH(bool, readable);
    auto win = shownWindow();
    QVERIFY(win);
    win->close();
    QVERIFY(win->isHidden());
    // The place stored on hiding. The test needs its exact text later to find the one line that
    // may change.
    const QString hiddenPlace = win->settings().text(SettingKey::Geometry);
    const QByteArray edited = edit + m_env->settingsBytes();
    {
        // The block closes the file before the window is moved, so the edit is on disk when the
        // next save begins.
        QFile f(m_env->settingsPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(edited);
    }
    // Back from the tray and moved, twice.
    win->show();
    QVERIFY(QTest::qWaitForWindowExposed(win.get()));
    // Two different places cause two saves, which lets the last part check that the user is told
    // once and not at each attempt.
    for (const QRect& place : {QRect(230, 140, 1250, 640), QRect(240, 150, 1250, 640)}) {
        win->setGeometry(place);
        // The settings in memory take the new place in every row, also where the file has to stay
        // as it is.
        QTRY_COMPARE_WITH_TIMEOUT(win->settings().text(SettingKey::Geometry), MainWindow::geometryText(place), 5000);
    }
    if (readable) {
        // The comment and every other line as they were, the place changed where it stood.
        const QByteArray hiddenAt = "\ngeometry=" + hiddenPlace.toUtf8() + "\n";
        // The line must occur exactly once, otherwise the replacement below would build a wrong
        // expected text.
        QCOMPARE(edited.count(hiddenAt), 1);
        QCOMPARE(m_env->settingsBytes(), QByteArray(edited).replace(hiddenAt, "\ngeometry=240 150 1250 640\n"));
        QCOMPARE(m_env->setting(Keys::Title).toString(), kTitle);
        QVERIFY(m_env->messages.isEmpty());
        return;
    }
    // Not one byte of it is lost; the user hears which file and why, once.
    QCOMPARE(m_env->settingsBytes(), edited);
    QCOMPARE(m_env->messages.size(), 1);
    QVERIFY(m_env->messages.first().text.contains(m_env->settingsPath()));
    QVERIFY(m_env->messages.first().text.contains(SettingsFile::fault(m_env->settingsPath()).chinese()));
}

// The list page's category, sort and filters come back at the next start as the user left
// them, and the numbers take digits only.
void TestShellMainWindow::choicesComeBackAfterARestart()
{
    // Finds a radio button by the title of its group and its position there; nullptr when there is
    // no such group.
    auto radio = [](QWidget* page, const QString& group, int index) {
        for (QGroupBox* g : page->findChildren<QGroupBox*>())
            if (g->title() == group)
                return g->findChildren<QRadioButton*>().at(index);
        return static_cast<QRadioButton*>(nullptr);
    };
    // Finds a switch by its caption and then the number field beside it. The field is known only
    // by its height on the page, with centres less than 8 pixels apart, so the window has to be
    // laid out before this is called.
    auto filter = [](QWidget* page, const QString& caption) -> std::pair<QCheckBox*, QLineEdit*> {
        for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
            if (box->text() != caption)
                continue;
            // The number follows its switch in the same row.
            const QList<QLineEdit*> edits = box->parentWidget()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly);
            for (QLineEdit* edit : edits)
                if (edit->y() == box->y() || qAbs(edit->geometry().center().y() - box->geometry().center().y()) < 8)
                    return {box, edit};
        }
        return {nullptr, nullptr};
    };
    {
        auto win = shownWindow();
        QVERIFY(win);
        QWidget* page = win->trialListPage();
        radio(page, QStringLiteral("分类"), 2)->click();   // 手机数码
        radio(page, QStringLiteral("排序方式"), 1)->click();   // price
        // Looked up after the click on the price sort, and chosen by being enabled and by its
        // second entry, so a disabled box with the same entries isn't touched.
        for (QComboBox* combo : page->findChildren<QComboBox*>())
            if (combo->isEnabled() && combo->itemText(1) == QStringLiteral("价格从低到高"))
                combo->setCurrentIndex(1);
        const auto [pagesOn, pages] = filter(page, QStringLiteral("只采集前"));
        const auto [copiesOn, copies] = filter(page, QStringLiteral("只保留份数"));
        QVERIFY(pagesOn && pages && copiesOn && copies);
        pagesOn->setChecked(true);
        pages->clear();
        QTest::keyClicks(pages, QStringLiteral("3abc"));   // only the digits take
        QCOMPARE(pages->text(), QStringLiteral("3"));
        copiesOn->setChecked(true);
        copies->clear();
        QTest::keyClicks(copies, QStringLiteral("20"));
    }
    // The first window went at the end of the block above, so what this one shows can only come
    // from what was stored.
    auto win = shownWindow();
    QVERIFY(win);
    QWidget* page = win->trialListPage();
    QVERIFY(radio(page, QStringLiteral("分类"), 2)->isChecked());
    QVERIFY(radio(page, QStringLiteral("排序方式"), 1)->isChecked());
    const auto [pagesOn, pages] = filter(page, QStringLiteral("只采集前"));
    const auto [copiesOn, copies] = filter(page, QStringLiteral("只保留份数"));
    QVERIFY(pagesOn->isChecked() && copiesOn->isChecked());
    QCOMPARE(pages->text(), QStringLiteral("3"));
    QCOMPARE(copies->text(), QStringLiteral("20"));
    const RunChoices c = win->trialListPage()->runChoices();
    // The category number equals the button's position, whereas the sort kind and order count from
    // one: position 1 gives 2 in both.
    QCOMPARE(c.categoryId, 2);
    QCOMPARE(c.sortKind, 2);
    QCOMPARE(c.sortOrder, QStringLiteral("2"));
    QVERIFY(c.pageLimit);
    QCOMPARE(c.pageLimitText, QStringLiteral("3"));
    const LiveFilters f = win->trialListPage()->liveFilters();
    QVERIFY(f.keepCopies);
    QCOMPARE(f.keepCopiesText, QStringLiteral("20"));
    // A filter that was not ticked must stay off, so the stored switches aren't mixed up with each
    // other.
    QVERIFY(!f.keepPeople);
}

void TestShellMainWindow::storedGeometryRestored_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QRect>("expected");   // an invalid rectangle: the start size, placed by the system
    const QRect area = availableArea();
    // The desktop-sized screen of main() below, so none of these is merely clamped by size.
    QVERIFY(area.width() >= 1300 && area.height() >= 700);
    // Builds the stored text "x y width height" from an offset to the free area's corner.
    const auto at = [&area](int dx, int dy, int w, int h) {
        return QStringLiteral("%1 %2 %3 %4").arg(area.left() + dx).arg(area.top() + dy).arg(w).arg(h);
    };
    QTest::newRow("inside the screen") << at(40, 30, 1200, 600) << QRect(area.left() + 40, area.top() + 30, 1200, 600);
    // right() and bottom() are the last pixels inside, so a width of 1200 starts at right - 1199.
    // On a free area of 1600 × 1000 this gives 400, 400.
    QTest::newRow("far off-screen") << "9000 7000 1200 600"
                                    << QRect(area.right() - 1199, area.bottom() - 599, 1200, 600);
    QTest::newRow("off to the left") << at(-5000, 20, 1200, 600) << QRect(area.left(), area.top() + 20, 1200, 600);
    // A 1×1 rectangle stands for the minimum size at that place.
    QTest::newRow("below the minimum size") << at(40, 30, 200, 100) << QRect(area.left() + 40, area.top() + 30, 1, 1);
    QTest::newRow("spaces around") << QStringLiteral("  %1  ").arg(at(40, 30, 1200, 600))
                                   << QRect(area.left() + 40, area.top() + 30, 1200, 600);
    // From here on the text isn't usable as a place. QRect() is invalid, which tells the test to
    // expect the start size instead.
    QTest::newRow("not a geometry") << "abc" << QRect();
    QTest::newRow("three numbers") << "1 2 3" << QRect();
    QTest::newRow("zero size") << "10 10 0 0" << QRect();
    QTest::newRow("empty") << "" << QRect();
}

void TestShellMainWindow::storedGeometryRestored()
{
    QFETCH(QString, stored);
    QFETCH(QRect, expected);
    m_env.reset();
    m_env = std::make_unique<Environment>();
    auto settings = settingsWith();
    settings.insert(QString::fromLatin1(Keys::ShowGeometry), stored);
    QVERIFY(m_env->setUp(settings));
    MainWindow win;
    // The minimum depends on the layout and is known only once a window exists, so the marker from
    // the data row is replaced here.
    if (expected.size() == QSize(1, 1))
        expected.setSize(win.minimumSize());
    if (expected.isValid())
        QCOMPARE(win.geometry(), expected);
    else
        QCOMPARE(win.size(), MainWindow::kStartSize.expandedTo(win.minimumSize()));
    win.show();
    QVERIFY(QTest::qWaitForWindowExposed(&win));
    // expandedTo() takes the larger width and the larger height separately, so a layout that needs
    // more room in one direction raises only that side.
    QCOMPARE(win.minimumSize(), MainWindow::kMinimumSize.expandedTo(win.layout()->minimumSize()));
    if (expected.isValid())
        QCOMPARE(win.geometry(), expected);
}

// The offscreen platform's own screen (800 x 600) is smaller than the window; tests of
// the saved place need a desktop-sized one.
// Message boxes and file dialogs speak the program's language.
void TestShellMainWindow::qtSpeaksChinese()
{
    // Loaded before the box is made, because the standard buttons get their texts when they are
    // created.
    QVERIFY(loadQtTranslations());
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
}

// Tab walks the window in reading order: the page, then the login, the run buttons and the
// phrases on the right; the styled buttons take the focus too, and the shortcuts press them.
void TestShellMainWindow::tabReachesEveryButton()
{
    auto win = shownWindow();
    QVERIFY(win);
    win->introduction()->close();
    win->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(win.get()));
    // Tab passes over disabled widgets, so the two run buttons are switched on by hand; no login
    // is needed for this.
    win->runControls()->startButton()->setEnabled(true);
    win->runControls()->pauseButton()->setEnabled(true);
    auto button = [&win](const QString& text) {
        for (QPushButton* b : win->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return static_cast<QPushButton*>(nullptr);
    };
    QPushButton* login = button(QStringLiteral("登录"));
    QPushButton* import = button(QStringLiteral("导入"));
    QVERIFY(login && import);
    QList<QWidget*> order;
    QWidget* first = nullptr;
    // The walk ends when the focus returns to where it began. The limit of 200 is for a focus that
    // circles without ever coming back there.
    for (int n = 0; n < 200; ++n) {
        // The key goes to the widget that has the focus, or to the window as long as none has it.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : win.get(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first)
            break;
        if (!first)
            first = now;
        order << now;
    }
    // Reading order: the tool strip, the settings above the table, the table and what is
    // under it, the right-hand column of the page, then the login, the run and the phrases.
    const QList<ToolButton*>& tools = win->toolStrip()->toolButtons();
    QVERIFY(order.contains(tools.first()));
    // Where the walk begins depends on the focus at that moment. Turning the ring puts the first
    // tool button in front: c, d, a, b becomes a, b, c, d, and from then on positions can be
    // compared.
    std::rotate(order.begin(), order.begin() + order.indexOf(tools.first()), order.end());
    QCOMPARE(order.mid(0, tools.size()), QList<QWidget*>(tools.begin(), tools.end()));
    QList<QLineEdit*> pageEdits = win->trialListPage()->findChildren<QLineEdit*>();
    // Sorted by place in the window, from left to right and then from top to bottom, so the first
    // one is the topmost field of the leftmost column whatever the order of creation.
    std::sort(pageEdits.begin(), pageEdits.end(), [&win](QLineEdit* a, QLineEdit* b) {
        const QPoint pa = a->mapTo(win.get(), QPoint()), pb = b->mapTo(win.get(), QPoint());
        return pa.x() < pb.x() || (pa.x() == pb.x() && pa.y() < pb.y());
    });
    QCheckBox* showUnapplied = win->trialListPage()->findChild<QCheckBox*>();
    for (QCheckBox* box : win->trialListPage()->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("显示未申请的商品"))
            showUnapplied = box;
    QCheckBox* onlyPages = nullptr;
    for (QCheckBox* box : win->trialListPage()->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("只采集前"))
            onlyPages = box;
    const QList<QWidget*> landmarks = {tools.last(), pageEdits.first(), win->trialListPage()->resultTable(), showUnapplied,
                                       onlyPages, login, win->runControls()->startButton(), win->runControls()->pauseButton(), import};
    // Only the order of the landmarks is fixed, so other stops may lie between them. The number in
    // a failure message is the position in this list.
    for (int i = 0; i < landmarks.size(); ++i) {
        QVERIFY2(order.contains(landmarks.at(i)), qPrintable(QString::number(i)));
        if (i > 0)
            QVERIFY2(order.indexOf(landmarks.at(i - 1)) < order.indexOf(landmarks.at(i)), qPrintable(QString::number(i)));
    }
    // Every stop is something to work with: no frame around others, no lone tab.
    for (QWidget* w : order) {
        QVERIFY2(!qobject_cast<QScrollArea*>(w) && !qobject_cast<QTabBar*>(w), w->metaObject()->className());
        QVERIFY(w->isVisible());
    }

    // The tool strip takes Space like a button.
    tools.at(DialogRegistry::Settings)->setFocus();
    QTest::keyClick(tools.at(DialogRegistry::Settings), Qt::Key_Space);
    QTRY_VERIFY(win->toolStrip()->openDialog(DialogRegistry::Settings));
    win->toolStrip()->openDialog(DialogRegistry::Settings)->close();
    // A shortcut goes to the active window, so the main window has to be active again after the
    // dialog closed.
    win->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(win.get()));

    // Cut off from the page, so the shortcut below is counted but starts no run.
    QVERIFY(QObject::disconnect(win->runControls(), &RunControls::startRequested, win->trialListPage(),
                                &TrialListPage::startRun));
    QSignalSpy start(win->runControls(), &RunControls::startRequested);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QTRY_COMPARE(start.size(), 1);   // a shortcut presses the button visibly, then clicks
    win->runControls()->startButton()->setEnabled(false);
    win->runControls()->pauseButton()->setEnabled(false);
}

// The maximise button and a double click on the title bar each maximise and restore; the
// button shows which of the two it does next.
void TestShellMainWindow::doubleClickOnTheTitleMaximises()
{
    auto win = shownWindow();
    QVERIFY(win);
    ImageButton* max = win->titleBar()->maxButton();
    QCOMPARE(max->toolTip(), QStringLiteral("最大化"));
    // A point on the bar itself. An empty pair of braces means no keyboard modifiers.
    QTest::mouseDClick(win->titleBar(), Qt::LeftButton, {}, QPoint(200, 10));
    // The change of state goes through the window system and may come later than the click.
    QTRY_VERIFY(win->isMaximized());
    QCOMPARE(max->imageName(), QStringLiteral("icon/sysButton/restore"));
    QCOMPARE(max->toolTip(), QStringLiteral("还原"));
    QTest::mouseDClick(win->titleBar(), Qt::LeftButton, {}, QPoint(200, 10));
    QTRY_VERIFY(!win->isMaximized());
    QCOMPARE(max->imageName(), QStringLiteral("icon/sysButton/max"));

    QTest::mouseClick(max, Qt::LeftButton);
    QTRY_VERIFY(win->isMaximized());
    QTest::mouseClick(max, Qt::LeftButton);
    QTRY_VERIFY(!win->isMaximized());
    QCOMPARE(max->toolTip(), QStringLiteral("最大化"));
}

// Why a login failed is what a person must do next: the whole reason in the panel, on the
// lines it takes, at every window size.
void TestShellMainWindow::loginReasonShownWhole_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QSize>("size");   // empty: maximised; (1, 1): the smallest
    // 1 × 1 lies below the minimum, so the window stops at its smallest size; the invalid QSize()
    // stands for maximised. Three reasons times four sizes make twelve rows.
    const QList<std::pair<const char*, QSize>> sizes = {
        {"start size", MainWindow::kStartSize}, {"1024x768", QSize(1024, 728)}, {"smallest", QSize(1, 1)}, {"maximised", QSize()}};
    for (const char* fault : {"verification", "refused", "unreachable"})
        for (const auto& [name, size] : sizes)
            QTest::addRow("%s, %s", fault, name) << QString::fromLatin1(fault) << size;
}

void TestShellMainWindow::loginReasonShownWhole()
{
    QFETCH(QString, fault);
    QFETCH(QSize, size);
    TrialSite site;
    QVERIFY(site.listen());
    if (fault == QLatin1String("verification"))
        site.setVerification(TrialSite::VerifyStep::Code);
    auto win = shownWindow();
    QVERIFY(win);
    win->introduction()->close();
    QString loginUrl = site.loginUrl();
    if (fault == QLatin1String("unreachable")) {
        // A port nobody listens on: refused at once.
        TrialSite gone;
        QVERIFY(gone.listen());
        // The address outlives its server: "gone" is destroyed at the end of this block and gives
        // up the port it had just been given.
        loginUrl = gone.loginUrl();
    }
    win->settings().setForSession(SettingKey::LoginUrl, loginUrl);
    win->settings().setForSession(SettingKey::RootUrl, site.rootUrl());
    if (size.isValid())
        win->resize(size);
    else
        win->showMaximized();
    const TrialSite::Account demo = site.accounts().first();
    LoginPanel* panel = win->loginPanel();
    const QList<QLineEdit*> fields = panel->findChildren<QLineEdit*>();
    fields[0]->setText(demo.name);
    fields[1]->setText(demo.taobao);
    fields[2]->setText(fault == QLatin1String("refused") ? QStringLiteral("wrong") : demo.password);
    // login() returns before the site has answered, so the signal can still be waited for
    // afterwards.
    QSignalSpy failed(panel, &LoginPanel::loginFailed);
    panel->login();
    QVERIFY(failed.wait(30000));
    const QString reason = panel->reason();
    QVERIFY(!reason.isEmpty());
    // Lets the layout give the label its new height before it is measured.
    QCoreApplication::processEvents();
    QLabel* label = panel->findChild<QLabel*>(QStringLiteral("loginReason"));
    QVERIFY(label);
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), reason);
    QVERIFY(label->wordWrap());
    // Every line of it has its room, and nothing of it lies outside the window.
    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
             qPrintable(QStringLiteral("%1 < %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
    // Where the window is too low for the column, the column scrolls to it.
    QScrollArea* column = nullptr;
    // Climbs from the label to the nearest scroll area around it, so the test needn't know how the
    // column is put together.
    for (QWidget* w = label; w && !column; w = w->parentWidget())
        column = qobject_cast<QScrollArea*>(w);
    QVERIFY(column);
    column->ensureWidgetVisible(label, 0, 0);
    QCoreApplication::processEvents();
    const QRect shown(label->mapTo(win.get(), QPoint()), label->size());
    QVERIFY(win->rect().contains(shown));
    // visibleRegion() leaves out what the scroll area cuts off. The check against the window's
    // rectangle wouldn't notice a label that is half scrolled away.
    QCOMPARE(label->visibleRegion().boundingRect(), label->rect());
    if (fault == QLatin1String("verification"))
        QVERIFY2(reason.contains(QStringLiteral("手动登录")), qPrintable(reason));
}

// The run's state is where it is always seen: scrolled down to the sort order, the page's
// column still shows it.
void TestShellMainWindow::runStateAlwaysInSight_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("start size") << MainWindow::kStartSize;
    QTest::newRow("1024x768") << QSize(1024, 728);
    QTest::newRow("smallest") << QSize(1, 1);
}

void TestShellMainWindow::runStateAlwaysInSight()
{
    QFETCH(QSize, size);
    auto win = shownWindow();
    QVERIFY(win);
    win->resize(size);
    QCoreApplication::processEvents();
    TrialListPage* page = win->trialListPage();
    QLabel* state = nullptr;
    // The label is recognised by the text it shows before any run, so it has to be looked up while
    // nothing has been applied for.
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->text().contains(QStringLiteral("目前未申请任何商品")))
            state = l;
    QVERIFY(state);
    QGroupBox* sort = nullptr;
    for (QGroupBox* g : page->findChildren<QGroupBox*>())
        if (g->title() == QStringLiteral("排序方式"))
            sort = g;
    QVERIFY(sort);
    QScrollArea* column = nullptr;
    for (QWidget* w = sort; w && !column; w = w->parentWidget())
        column = qobject_cast<QScrollArea*>(w);
    QVERIFY(column);
    column->ensureWidgetVisible(sort, 0, 0);
    QCoreApplication::processEvents();
    // Proves that the column really did scroll to the sort order; otherwise the state label might
    // be in sight only because nothing had moved.
    QVERIFY(!sort->visibleRegion().isEmpty());
    // Outside the scroll area the label can't be scrolled away, whatever position the column is
    // in.
    QVERIFY(!column->isAncestorOf(state));
    QCOMPARE(state->visibleRegion().boundingRect(), state->rect());
}

// Where no browser starts, each link says so and leaves its address on the clipboard.
void TestShellMainWindow::linksWithoutABrowser_data()
{
    QTest::addColumn<QString>("link");
    QTest::newRow("在线咨询") << "chat";
    QTest::newRow("打开链接 in the results") << "item";
    QTest::newRow("the mail help") << "mail";
    QTest::newRow("a link of the introduction") << "introduction";
}

void TestShellMainWindow::linksWithoutABrowser()
{
    QFETCH(QString, link);
    auto win = shownWindow();
    QVERIFY(win);
    QList<QUrl> tried;
    // Returning false means that no browser took the address. The attempts are collected so that
    // their number can be checked.
    ExternalUrl::setOpenerForTesting([&tried](const QUrl& url) {
        tried << url;
        return false;
    });
    // Emptied so that an address left there earlier can't pass for the one copied now.
    QApplication::clipboard()->clear();
    m_env->messages.clear();
    if (link == QLatin1String("chat")) {
        QLabel* chat = win->toolStrip()->chatLabel();
        // Takes what stands between the first two quotation marks, the link's address as written
        // in HTML. Reading it back as HTML turns each &amp; into & again, as the label does on a
        // real click.
        const QString href = chat->text().section(QLatin1Char('"'), 1, 1);
        Q_EMIT chat->linkActivated(QTextDocumentFragment::fromHtml(href).toPlainText());
    } else if (link == QLatin1String("item")) {
        TrialItem item;
        item.id = QStringLiteral("4711");
        item.name = QStringLiteral("台灯");
        item.link = QStringLiteral("https://item.example/4711.html");
        item.answer = TrialItem::Answer::Applied;
        ResultsTable* table = win->trialListPage()->resultTable();
        table->addListed(item, QStringLiteral("demo"));
        table->openLinkAt(table->model()->index(0, ResultsTable::Link));
    } else if (link == QLatin1String("mail")) {
        auto* reward = qobject_cast<RewardDialog*>(win->toolStrip()->openDialog(DialogRegistry::Reward));
        // The dialog is opened only if it isn't open yet, and asked for again afterwards.
        if (!reward) {
            win->toolStrip()->openPage(QString::number(DialogRegistry::Reward));
            reward = qobject_cast<RewardDialog*>(win->toolStrip()->openDialog(DialogRegistry::Reward));
        }
        QVERIFY(reward);
        reward->openMailHelp();
    } else {
        auto* intro = qobject_cast<IntroductionDialog*>(win->introduction());
        QVERIFY(intro);
        intro->openLink(QUrl(QStringLiteral("https://help.example/guide")));
    }
    QCOMPARE(tried.size(), 1);   // the mail help's home page is not tried after its help failed
    const QString address = tried.first().toString(QUrl::FullyDecoded);
    QCOMPARE(QApplication::clipboard()->text(), address);
    QCOMPARE(m_env->messages.size(), 1);
    QVERIFY2(m_env->messages.first().text.contains(QStringLiteral("无法打开浏览器")), qPrintable(m_env->messages.first().text));
    // The message is shown as rich text, so an & of the address appears escaped in it, while the
    // clipboard got the plain address.
    QVERIFY(m_env->messages.first().text.contains(address.toHtmlEscaped()));
    // Puts the recording opener back in place of the one above, which holds a reference to the
    // local list and must not outlive this function.
    ExternalUrl::setOpenerForTesting([this](const QUrl& url) {
        m_env->openedUrls.append(url);
        return true;
    });
}

// Every stop of Tab shows that it has the focus: drawn with it, it looks otherwise than
// without it. 在线咨询 is one of the stops.
void TestShellMainWindow::everyFocusStopShowsTheFocus()
{
    auto win = shownWindow();
    QVERIFY(win);
    win->introduction()->close();
    QFile qss(installSource() + QStringLiteral("/jie.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
    // The sheet belongs to the application and not to the window, so it would stay in force for
    // the tests that follow.
    const auto unstyle = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    win->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(win.get()));
    win->runControls()->startButton()->setEnabled(true);
    QList<QWidget*> order;
    QWidget* first = nullptr;
    for (int n = 0; n < 200; ++n) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : win.get(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first)
            break;
        if (!first)
            first = now;
        order << now;
    }
    QVERIFY(order.contains(win->toolStrip()->chatLabel()));
    QVERIFY(order.contains(win->trialListPage()->resultTable()));
    QStringList unmarked;
    for (QWidget* w : order) {
        // The Tab reason is given because a widget may draw its focus differently when it came by
        // mouse.
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        const QImage focused = w->grab().toImage();
        // The focus is moved to the window first and then cleared from the widget, so the second
        // picture is certain to show it without.
        win->setFocus();
        w->clearFocus();
        QCoreApplication::processEvents();
        const QImage plain = w->grab().toImage();
        // Two equal pictures mean that a keyboard user can't see where the focus is. The names are
        // collected, so one failure lists every such widget.
        if (focused == plain)
            unmarked << QStringLiteral("%1 %2").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
    }
    QVERIFY2(unmarked.isEmpty(), qPrintable(unmarked.join(QStringLiteral(", "))));
    win->runControls()->startButton()->setEnabled(false);
}

namespace {
// The debug lines of one test; a message handler takes no state of its own.
QStringList* g_debugLines = nullptr;
// Installed only during diagnosticLabelsKeepTheirSpelling(). Debug lines go to the list, and other
// kinds of message are dropped while it is in place.
void keepDebugLine(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg && g_debugLines)
        g_debugLines->append(text);
}
}

// The labels the diagnostic log has always had: the database's columns at the start
// ("field" up to "muser", then "isFindUser") and "退出" ("ddddddddddd").
void TestShellMainWindow::diagnosticLabelsKeepTheirSpelling()
{
    QStringList lines;
    g_debugLines = &lines;
    const QtMessageHandler before = qInstallMessageHandler(keepDebugLine);
    // Declared after the list and before the second window. The window's last lines therefore
    // still reach the list, and the handler is gone before the list is.
    const auto restore = qScopeGuard([before] {
        qInstallMessageHandler(before);
        g_debugLines = nullptr;
    });
    // The first start makes the table: none to look at yet.
    QVERIFY(shownWindow());
    QVERIFY(lines.contains(QStringLiteral("isFindUser false")));
    // From here on the list holds only the lines of the second start, which finds the table that
    // the first one made.
    lines.clear();
    auto win = shownWindow();
    QVERIFY(win);
    QVERIFY2(lines.contains(QStringLiteral("field \"mid\"")), qPrintable(lines.join(QLatin1Char('\n'))));
    // Greater than 0 and not just found: at least one other line has to come before "muser" in the
    // walk over the columns.
    const qsizetype user = lines.indexOf(QStringLiteral("field \"muser\""));
    QVERIFY(user > 0);
    QCOMPARE(lines.at(user + 1), QStringLiteral("isFindUser true"));
    QVERIFY(!lines.contains(QStringLiteral("field \"mdate\"")));   // the walk stops at "muser"
    QVERIFY_THROWS_EXCEPTION(ProcessEnded, win->quitAction()->trigger());
    QCOMPARE(lines.last(), QStringLiteral("ddddddddddd"));
}

// The platform plugin reads its options while QApplication is being constructed, so the screen
// description is written and named in the environment before that. The folder is declared first
// and therefore outlives the application. A screen of 1600 × 1000 leaves room for the places used
// in the geometry tests; on another platform the real screen is used.
int main(int argc, char** argv)
{
    QTemporaryDir screens;
    const QString config = screens.path() + QStringLiteral("/screens.json");
    if (qEnvironmentVariable("QT_QPA_PLATFORM") == QLatin1String("offscreen")) {
        QFile file(config);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1600, "height": 1000,
                          "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            file.close();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
        }
    }
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    TestShellMainWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_shell_mainwindow.moc"

// The window's next start takes up the session of the last login without a login form;
// the tray's "退出登录" forgets it, and the start after that asks again.
// A new install names no site: 登录 starts nothing and opens 功能设置 at 网站地址 with the
// line that says why, a second press the same dialog; the daily run's login fails at once and
// opens nothing. Once an address is saved there, 登录 logs in.
void TestShellMainWindow::firstLoginAsksForTheSite()
{
    TrialSite site;
    QVERIFY(site.listen());
    const TrialSite::Account demo = site.accounts().first();
    {
        // The block drops the file object before the window is built, so the saved account is
        // there when the window reads its settings.
        auto file = openSettingsFile();
        file->setValue(QStringLiteral("main/lguser"), toBase64Value(demo.name));
        file->setValue(QStringLiteral("main/lgpasswd"), Passwords::toStored(demo.password));
    }
    auto win = shownWindow();
    QVERIFY(win);
    LoginPanel* panel = win->loginPanel();
    QVERIFY(!win->settings().hasSite());
    QSignalSpy failed(panel, &LoginPanel::loginFailed);
    QVERIFY(panel->loginWithSavedAccount());
    // The failure is reported inside the call, so it is counted directly; waiting for it now would
    // miss it.
    QCOMPARE(failed.size(), 1);
    // No request was sent, so there is no failure of the web session to report.
    QCOMPARE(panel->lastFailure(), WebSession::Failure::None);
    // The daily run has nobody in front of it, so it must not open a dialog; only the press of the
    // button below does.
    QVERIFY(!win->toolStrip()->openDialog(DialogRegistry::Settings));

    QPushButton* loginButton = nullptr;
    for (QPushButton* b : panel->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("登录"))
            loginButton = b;
    QVERIFY(loginButton);
    const QList<QLineEdit*> fields = panel->findChildren<QLineEdit*>();
    fields[0]->setText(demo.name);
    fields[1]->setText(demo.taobao);
    fields[2]->setText(demo.password);
    // The second press happens with the dialog already open and must lead to the same single
    // window, with the cursor in the address field again.
    for (int press = 0; press < 2; ++press) {
        QTest::mouseClick(loginButton, Qt::LeftButton);
        auto* dialog = qobject_cast<SettingsDialog*>(win->toolStrip()->openDialog(DialogRegistry::Settings));
        QVERIFY(dialog);
        QCOMPARE(countWindows(win->toolStrip(), "SettingsDialog", QStringLiteral("功能设置")), 1);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        QCOMPARE(dialog->focusWidget(), dialog->siteEdit());
        QVERIFY(dialog->siteNote()->isVisible());
        QVERIFY(!panel->loginPending());
        QCOMPARE(loginState(panel), QStringLiteral("<font color='yellow'>状态:未登录</font>"));
        QCOMPARE(panel->reason(), QStringLiteral("还没有网站地址，请在功能设置中填写"));
    }
    QVERIFY(m_env->messages.isEmpty());
    // Neither the saved account nor the two presses sent anything to the site.
    QVERIFY(site.logins().isEmpty());

    auto* dialog = qobject_cast<SettingsDialog*>(win->toolStrip()->openDialog(DialogRegistry::Settings));
    QTest::keyClicks(dialog->siteEdit(), site.rootUrl());
    QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
    QVERIFY(dialog->isHidden());
    // Only the root address was typed; the login address is derived from it, and so is the list
    // address checked at the end.
    QCOMPARE(win->settings().loginUrl(), site.loginUrl());
    QTest::mouseClick(loginButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(loginState(panel), QStringLiteral("<font color='yellow'>状态:已登录</font>"), 30000);
    QCOMPARE(site.logins().size(), 1);
    // A new Settings object reads the file itself, so the address was saved and isn't only known
    // to the running window.
    QCOMPARE(Settings(m_env->settingsPath()).listUrl(), site.listTemplate());
}

// A login whose session can't be kept for the next start (no room for it) is said in the
// notice line under the run buttons, with why, and no box holds anything up.
void TestShellMainWindow::sessionThatCantBeKeptIsSaid()
{
    TrialSite site;
    QVERIFY(site.listen());
    auto settings = settingsWith();
    settings.insert(QStringLiteral("weburl/rooturl"), site.rootUrl());
    QVERIFY(m_env->setUp(settings));
    const QString kept = KeptSession::folderFor(m_env->appFolder());
    // A plain file under the name that the folder should get: the folder can't be created, and the
    // login itself isn't affected.
    QFile blocker(kept);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const TrialSite::Account demo = site.accounts().first();
    auto win = shownWindow();
    QVERIFY(win);
    QVERIFY(win->noticeLabel()->isHidden());
    const QList<QLineEdit*> fields = win->loginPanel()->findChildren<QLineEdit*>();
    fields[0]->setText(demo.name);
    fields[2]->setText(demo.password);
    QMetaObject::invokeMethod(win->loginPanel(), &LoginPanel::login);
    QTRY_COMPARE_WITH_TIMEOUT(loginState(win->loginPanel()), QStringLiteral("<font color='yellow'>状态:已登录</font>"), 30000);
    QVERIFY(win->noticeLabel()->isVisible());
    // The label shows rich text, so the path in the reason has to appear escaped.
    QCOMPARE(win->noticeLabel()->text(), QStringLiteral("<font color='yellow'>本次登录无法保存，下次启动需要重新登录：cannot make the folder %1</font>")
                                            .arg(kept.toHtmlEscaped()));
    QVERIFY(m_env->messages.isEmpty());
}

void TestShellMainWindow::keptSessionAcrossWindowStarts()
{
    TrialSite site;
    QVERIFY(site.listen());
    m_env.reset();
    m_env = std::make_unique<Environment>();
    auto settings = settingsWith();
    settings.insert(QStringLiteral("weburl/loginurl"), site.loginUrl());
    settings.insert(QStringLiteral("weburl/rooturl"), site.rootUrl());
    // With automatic login off, the second window can be logged in only through the session that
    // was kept.
    settings.insert(QStringLiteral("main/autologin"), 0);
    QVERIFY(m_env->setUp(settings));
    const TrialSite::Account demo = site.accounts().first();
    const QString loggedIn = QStringLiteral("<font color='yellow'>状态:已登录</font>");
    const QString notLoggedIn = QStringLiteral("<font color='yellow'>状态:未登录</font>");
    {
        auto win = shownWindow();
        QVERIFY(win);
        QCOMPARE(loginState(win->loginPanel()), notLoggedIn);
        const QList<QLineEdit*> fields = win->loginPanel()->findChildren<QLineEdit*>();
        fields[0]->setText(demo.name);
        fields[1]->setText(demo.taobao);
        fields[2]->setText(demo.password);
        QMetaObject::invokeMethod(win->loginPanel(), &LoginPanel::login);
        QTRY_COMPARE_WITH_TIMEOUT(loginState(win->loginPanel()), loggedIn, 30000);
        QCOMPARE(site.logins().size(), 1);
    }
    // The program ended; its session with it.
    site.clearRecords();
    {
        auto win = shownWindow();
        QVERIFY(win);
        QTRY_COMPARE_WITH_TIMEOUT(loginState(win->loginPanel()), loggedIn, 30000);
        // The panel says it is logged in although the site has seen no login since its records
        // were cleared, so the old session was used.
        QVERIFY(site.logins().isEmpty());
        QCOMPARE(win->loginPanel()->findChildren<QLineEdit*>().at(0)->text(), demo.name);
        QVERIFY(win->runControls()->startButton()->isEnabled());
        // The logout entry is brought up to date when the menu is about to open, so the test
        // announces that by hand before it looks.
        Q_EMIT win->trayMenu()->aboutToShow();
        QVERIFY(win->logoutAction()->isEnabled());
        win->logoutAction()->trigger();
        // Logging out takes effect within the trigger: the state, the current session and the
        // start button are checked without waiting.
        QCOMPARE(loginState(win->loginPanel()), notLoggedIn);
        QVERIFY(!win->sessions().current());
        QVERIFY(!win->runControls()->startButton()->isEnabled());
        Q_EMIT win->trayMenu()->aboutToShow();
        QVERIFY(!win->logoutAction()->isEnabled());
    }
    // Objects handed to deleteLater() go only when an event loop gets to them. They are deleted
    // now, so nothing of the old window is left when the next one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    {
        auto win = shownWindow();
        QVERIFY(win);
        // Taking up a session needs a moment, so the wait gives a session that was wrongly kept
        // the time to show itself before its absence is checked.
        QTest::qWait(200);
        QCOMPARE(loginState(win->loginPanel()), notLoggedIn);
        QVERIFY(!win->sessions().current());
        QVERIFY(site.logins().isEmpty());
    }
}
