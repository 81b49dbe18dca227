// The reusable shell widgets: the frameless base, the image push button, the title
// bar and the tool button with its caption.
#include "test_shell_support.h"

#include "core/platform/openurl.h"
#include "gui/shell/titlebar.h"
#include "gui/widgets/framelessdialog.h"
#include "gui/widgets/imagebutton.h"
#include "gui/widgets/toolbutton.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace ShellTest;

namespace {
const QColor kNormal(200, 0, 0);
const QColor kHover(0, 200, 0);
const QColor kPressed(0, 0, 200);

void writeImage(const QString& path, const QColor& colour, QSize size = QSize(10, 8))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QVERIFY(image.save(path));
}

QColor centreColour(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

// Runs one step of a mouse script on a widget: enter, leave, press/release with a
// button ("L", "R", "M") inside ("in") or outside ("out"), or "move-out".
void runStep(QWidget* widget, const QString& step)
{
    const QPoint inside = widget->rect().center();
    const QPoint outside(widget->width() + 40, widget->height() + 40);
    if (step == QLatin1String("enter")) {
        enter(widget);
    } else if (step == QLatin1String("leave")) {
        leave(widget);
    } else if (step == QLatin1String("move-out")) {
        QTest::mouseMove(widget, outside);
    } else {
        const QStringList parts = step.split(QLatin1Char('-'));
        QVERIFY2(parts.size() == 3, qPrintable(step));
        const Qt::MouseButton button = parts[1] == QLatin1String("L")   ? Qt::LeftButton
                                       : parts[1] == QLatin1String("R") ? Qt::RightButton
                                                                         : Qt::MiddleButton;
        const QPoint at = parts[2] == QLatin1String("in") ? inside : outside;
        if (parts[0] == QLatin1String("press"))
            QTest::mousePress(widget, button, Qt::NoModifier, at);
        else
            QTest::mouseRelease(widget, button, Qt::NoModifier, at);
    }
}
}

class TestShellWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void dragStartsOnlyWhereNothingTakesTheMouse_data();
    void dragStartsOnlyWhereNothingTakesTheMouse();
    void dragWithOtherButtons_data();
    void dragWithOtherButtons();
    void dragFollowsOutsideTheWindow();
    void closeRequestsHide_data();
    void closeRequestsHide();

    void pushButtonTakesItsImageSize();
    void pushButtonLooksAndClicks_data();
    void pushButtonLooksAndClicks();
    void pushButtonDrawsTheImageOfItsLook();
    void pushButtonWithoutHoverImageIsBlankButClicks();

    void titleBarButtons();

    void toolButtonHighlightAndClicks_data();
    void toolButtonHighlightAndClicks();
    void toolButtonHasRoundedCorners();
    void toolButtonWithoutIconStillClicks();

    void linksLeaveOnlyWithAllowedSchemes_data();
    void linksLeaveOnlyWithAllowedSchemes();

private:
    std::unique_ptr<Environment> m_env;
};

void TestShellWidgets::initTestCase()
{
    m_env = std::make_unique<Environment>();
    QVERIFY(m_env->setUp());
    const QString dir = m_env->appFolder() + QStringLiteral("/icon/test/");
    writeImage(dir + QStringLiteral("btn.png"), kNormal);
    writeImage(dir + QStringLiteral("btn_hover.png"), kHover);
    writeImage(dir + QStringLiteral("btn_pressed.png"), kPressed);
    writeImage(dir + QStringLiteral("bare.png"), kNormal, QSize(12, 9));
}

void TestShellWidgets::cleanupTestCase()
{
    m_env.reset();
}

// ---- frameless base --------------------------------------------------------

namespace {
struct DragWindow {
    FramelessDialog window;
    QLabel* label;
    QPushButton* button;
    QLineEdit* edit;
    QTableWidget* table;
    QWidget* empty;

    DragWindow()
    {
        window.setWindowFlags(Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(&window);
        label = new QLabel(QStringLiteral("标签"), &window);
        button = new QPushButton(QStringLiteral("按钮"), &window);
        edit = new QLineEdit(&window);
        table = new QTableWidget(2, 2, &window);
        empty = new QWidget(&window);
        empty->setMinimumHeight(30);
        layout->addWidget(label);
        layout->addWidget(button);
        layout->addWidget(edit);
        layout->addWidget(table);
        layout->addWidget(empty);
        window.setGeometry(200, 150, 300, 320);
        window.show();
    }

    QWidget* child(const QString& name)
    {
        if (name == QLatin1String("label"))
            return label;
        if (name == QLatin1String("button"))
            return button;
        if (name == QLatin1String("edit"))
            return edit;
        if (name == QLatin1String("table"))
            return table->viewport();
        if (name == QLatin1String("empty"))
            return empty;
        return &window;
    }
};
}

void TestShellWidgets::dragStartsOnlyWhereNothingTakesTheMouse_data()
{
    QTest::addColumn<QString>("child");
    QTest::addColumn<bool>("moves");
    QTest::newRow("label") << "label" << true;
    QTest::newRow("empty child") << "empty" << true;
    QTest::newRow("layout margin") << "window" << true;
    QTest::newRow("push button") << "button" << false;
    QTest::newRow("line edit") << "edit" << false;
    QTest::newRow("table") << "table" << false;
}

void TestShellWidgets::dragStartsOnlyWhereNothingTakesTheMouse()
{
    QFETCH(QString, child);
    QFETCH(bool, moves);
    DragWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QWidget* target = w.child(child);
    const QPoint start = child == QLatin1String("window") ? QPoint(3, 3) : target->rect().center();
    const QPoint before = w.window.pos();

    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, start);
    QTest::mouseMove(target, start + QPoint(30, 20));
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, start + QPoint(30, 20));

    QCOMPARE(w.window.pos(), moves ? before + QPoint(30, 20) : before);
}

void TestShellWidgets::dragWithOtherButtons_data()
{
    // Steps on the label: press/release a button, or move by (10, 10) from the press point.
    // After each move the window has moved by the given sum so far.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("movedAfterEachMove");
    QTest::newRow("right button does not drag")
        << QStringList{"press-R", "move", "move", "release-R"} << QList<int>{0, 0};
    QTest::newRow("middle button does not drag")
        << QStringList{"press-M", "move", "release-M"} << QList<int>{0};
    QTest::newRow("right press and release during a left drag")
        << QStringList{"press-L", "move", "press-R", "move", "release-R", "move", "release-L"}
        << QList<int>{10, 20, 20};
    QTest::newRow("right press during a left drag, left released first")
        << QStringList{"press-L", "move", "press-R", "move", "release-L", "move", "release-R"}
        << QList<int>{10, 20, 20};
    QTest::newRow("left press during a right press")
        << QStringList{"press-R", "move", "press-L", "move", "release-L", "release-R"}
        << QList<int>{0, 10};
}

void TestShellWidgets::dragWithOtherButtons()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, movedAfterEachMove);
    DragWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QPoint origin = w.window.pos();
    QPoint cursor = w.label->rect().center();
    int moveIndex = 0;
    for (const QString& step : steps) {
        if (step == QLatin1String("move")) {
            // Local coordinates shift with the window: keep the cursor's global path straight.
            const QPoint global = w.label->mapToGlobal(cursor) + QPoint(10, 10);
            cursor = w.label->mapFromGlobal(global);
            QTest::mouseMove(w.label, cursor);
            const int moved = movedAfterEachMove.value(moveIndex++);
            QCOMPARE(w.window.pos(), origin + QPoint(moved, moved));
            continue;
        }
        const Qt::MouseButton button = step.endsWith(QLatin1Char('L'))   ? Qt::LeftButton
                                       : step.endsWith(QLatin1Char('R')) ? Qt::RightButton
                                                                         : Qt::MiddleButton;
        if (step.startsWith(QLatin1String("press")))
            QTest::mousePress(w.label, button, Qt::NoModifier, cursor);
        else
            QTest::mouseRelease(w.label, button, Qt::NoModifier, cursor);
    }
    QCOMPARE(moveIndex, movedAfterEachMove.size());
}

void TestShellWidgets::dragFollowsOutsideTheWindow()
{
    DragWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QPoint origin = w.window.pos();
    const QPoint start = w.label->rect().center();
    const QPoint global = w.label->mapToGlobal(start);
    QTest::mousePress(w.label, Qt::LeftButton, Qt::NoModifier, start);
    // Far outside the window, up and to the left.
    QTest::mouseMove(w.label, w.label->mapFromGlobal(global - QPoint(150, 120)));
    QCOMPARE(w.window.pos(), origin - QPoint(150, 120));
    QTest::mouseRelease(w.label, Qt::LeftButton, Qt::NoModifier, w.label->mapFromGlobal(global - QPoint(150, 120)));
}

void TestShellWidgets::closeRequestsHide_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close()") << "close";
    QTest::newRow("window system close") << "system";
    QTest::newRow("Escape") << "escape";
}

void TestShellWidgets::closeRequestsHide()
{
    QFETCH(QString, how);
    DragWindow w;
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    const QRect geometry = w.window.geometry();
    QPointer<FramelessDialog> alive(&w.window);
    if (how == QLatin1String("close"))
        QVERIFY(!w.window.close());
    else if (how == QLatin1String("system"))
        w.window.windowHandle()->close();
    else
        QTest::keyClick(&w.window, Qt::Key_Escape);
    QVERIFY(alive);
    QVERIFY(w.window.isHidden());
    w.window.show();
    QCOMPARE(w.window.geometry(), geometry);
}

// ---- image push button -----------------------------------------------------

void TestShellWidgets::pushButtonTakesItsImageSize()
{
    ImageButton button;
    QCOMPARE(button.look(), ImageButton::Look::Normal);
    button.setImageName(QStringLiteral("icon/test/btn"));
    QCOMPARE(button.size(), QSize(10, 8));
    QCOMPARE(button.minimumSize(), QSize(10, 8));
    QCOMPARE(button.maximumSize(), QSize(10, 8));
    button.setImageName(QStringLiteral("icon/test/missing"));
    QCOMPARE(button.size(), QSize(0, 0));
}

void TestShellWidgets::pushButtonLooksAndClicks_data()
{
    // One look letter per step: N normal, H hover, P pressed.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("looks");
    QTest::addColumn<int>("clicks");
    QTest::newRow("hover and leave") << QStringList{"enter", "leave"} << "HN" << 0;
    QTest::newRow("left click")
        << QStringList{"enter", "press-L-in", "release-L-in"} << "HPH" << 1;
    QTest::newRow("two left clicks")
        << QStringList{"enter", "press-L-in", "release-L-in", "press-L-in", "release-L-in"} << "HPHPH" << 2;
    QTest::newRow("right click changes nothing")
        << QStringList{"enter", "press-R-in", "release-R-in"} << "HHH" << 0;
    QTest::newRow("middle click changes nothing")
        << QStringList{"press-M-in", "release-M-in"} << "NN" << 0;
    QTest::newRow("press, leave, release outside")
        << QStringList{"enter", "press-L-in", "leave", "release-L-out"} << "HPNN" << 0;
    QTest::newRow("press, leave, come back, release inside")
        << QStringList{"enter", "press-L-in", "leave", "enter", "release-L-in"} << "HPNHH" << 1;
    QTest::newRow("release outside ends the press, a later release inside does not click")
        << QStringList{"enter", "press-L-in", "release-L-out", "release-L-in"} << "HPNN" << 0;
    QTest::newRow("release outside, then a right click inside")
        << QStringList{"enter", "press-L-in", "release-L-out", "press-R-in", "release-R-in"} << "HPNNN" << 0;
    QTest::newRow("release without press")
        << QStringList{"enter", "release-L-in"} << "HH" << 0;
    QTest::newRow("a right release inside ends a left press without a click")
        << QStringList{"enter", "press-L-in", "release-R-in", "release-L-in"} << "HPHH" << 0;
}

void TestShellWidgets::pushButtonLooksAndClicks()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, looks);
    QFETCH(int, clicks);
    QWidget host;
    auto* button = new ImageButton(&host);
    button->setImageName(QStringLiteral("icon/test/btn"));
    button->move(20, 20);
    host.resize(100, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QSignalSpy clicked(button, &QPushButton::clicked);
    QSignalSpy pressed(button, &QPushButton::pressed);
    QSignalSpy released(button, &QPushButton::released);

    for (int i = 0; i < steps.size(); ++i) {
        runStep(button, steps[i]);
        const QChar expected = looks.at(i);
        const ImageButton::Look look = expected == QLatin1Char('N')   ? ImageButton::Look::Normal
                                       : expected == QLatin1Char('H') ? ImageButton::Look::Hover
                                                                      : ImageButton::Look::Pressed;
        QVERIFY2(button->look() == look, qPrintable(QStringLiteral("after step %1 (%2)").arg(i).arg(steps[i])));
    }
    QCOMPARE(clicked.size(), clicks);
    for (const QList<QVariant>& args : clicked)
        QCOMPARE(args.value(0).toBool(), false);
    QVERIFY(!button->isDown());
    QCOMPARE(pressed.size(), 0);
    QCOMPARE(released.size(), 0);
    // Any press left over must not leak into later tests.
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(-50, -50));
}

void TestShellWidgets::pushButtonDrawsTheImageOfItsLook()
{
    ImageButton button;
    button.setImageName(QStringLiteral("icon/test/btn"));
    QCOMPARE(centreColour(&button), kNormal);
    enter(&button);
    QCOMPARE(centreColour(&button), kHover);
    QTest::mousePress(&button, Qt::LeftButton);
    QCOMPARE(centreColour(&button), kPressed);
    QTest::mouseRelease(&button, Qt::LeftButton);
    QCOMPARE(centreColour(&button), kHover);
    leave(&button);
    QCOMPARE(centreColour(&button), kNormal);
    // Stretched over the whole button when the size is changed afterwards.
    button.setFixedSize(40, 30);
    const QImage big = button.grab().toImage();
    QCOMPARE(big.pixelColor(1, 1), kNormal);
    QCOMPARE(big.pixelColor(38, 28), kNormal);
}

void TestShellWidgets::pushButtonWithoutHoverImageIsBlankButClicks()
{
    ImageButton button;
    button.setImageName(QStringLiteral("icon/test/bare"));
    QCOMPARE(button.size(), QSize(12, 9));
    QCOMPARE(centreColour(&button), kNormal);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    enter(&button);
    QVERIFY(centreColour(&button) != kNormal);
    QTest::mousePress(&button, Qt::LeftButton);
    QVERIFY(centreColour(&button) != kNormal);
    QTest::mouseRelease(&button, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
}

// ---- title bar -------------------------------------------------------------

void TestShellWidgets::titleBarButtons()
{
    TitleBar title;
    title.setTitle(QStringLiteral("麦丘<b>V2.8</b>"));
    title.resize(400, 20);
    title.show();
    QVERIFY(QTest::qWaitForWindowExposed(&title));
    QCOMPARE(title.height(), 20);
    QCOMPARE(title.minimumHeight(), 20);
    QCOMPARE(title.maximumHeight(), 20);
    QCOMPARE(title.titleLabel()->text(), QStringLiteral("麦丘<b>V2.8</b>"));
    QCOMPARE(title.titleLabel()->styleSheet(), QStringLiteral("color:white;"));
    QCOMPARE(title.minButton()->toolTip(), QStringLiteral("最小化"));
    QCOMPARE(title.closeButton()->toolTip(), QStringLiteral("关闭"));
    QCOMPARE(title.minButton()->imageName(), QStringLiteral("icon/sysButton/min"));
    QCOMPARE(title.closeButton()->imageName(), QStringLiteral("icon/sysButton/close"));
    QCOMPARE(title.minButton()->size(), QImage(m_env->appFolder() + "/icon/sysButton/min.png").size());
    // Label at the left, then the three buttons packed at the right edge (right margin 5).
    QCOMPARE(title.titleLabel()->x(), 12);
    QCOMPARE(title.closeButton()->geometry().right(), title.width() - 1 - 5);
    QCOMPARE(title.minButton()->geometry().right() + 1, title.maxButton()->x());
    QCOMPARE(title.maxButton()->geometry().right() + 1, title.closeButton()->x());
    QCOMPARE(title.maxButton()->imageName(), QStringLiteral("icon/sysButton/max"));
    QCOMPARE(title.closeButton()->y(), 0);
    // Mouse-only: never a dialog's default button, never in the focus chain.
    for (ImageButton* button : {title.minButton(), title.maxButton(), title.closeButton()}) {
        QVERIFY(!button->autoDefault());
        QVERIFY(!button->isDefault());
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }

    QSignalSpy showMin(&title, &TitleBar::minimiseRequested);
    QSignalSpy minClicked(&title, &TitleBar::minimiseClicked);
    QSignalSpy closeClicked(&title, &TitleBar::closeClicked);
    QTest::mouseClick(title.minButton(), Qt::LeftButton);
    QCOMPARE(showMin.size(), 1);
    QTest::mouseClick(title.closeButton(), Qt::LeftButton);
    QCOMPARE(showMin.size(), 2);
    QCOMPARE(minClicked.size(), 1);
    QCOMPARE(closeClicked.size(), 1);
    QTest::mouseClick(title.closeButton(), Qt::RightButton);
    QCOMPARE(showMin.size(), 2);
}

// ---- tool button -------------------------------------------------------------

void TestShellWidgets::toolButtonHighlightAndClicks_data()
{
    // Steps on the button ("press-L-in" ...) or on its caption ("caption-press", "caption-release");
    // one alpha per step.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("alphas");
    QTest::addColumn<int>("clicks");
    QTest::newRow("at rest, hover, leave") << QStringList{"enter", "leave"} << QList<int>{120, 0} << 0;
    QTest::newRow("left click")
        << QStringList{"enter", "press-L-in", "release-L-in", "leave"} << QList<int>{120, 180, 120, 0} << 1;
    QTest::newRow("right click opens too")
        << QStringList{"enter", "press-R-in", "release-R-in"} << QList<int>{120, 180, 120} << 1;
    QTest::newRow("press, drag off, release elsewhere")
        << QStringList{"enter", "press-L-in", "move-out", "leave", "release-L-out"}
        << QList<int>{120, 180, 180, 0, 120} << 1;
    QTest::newRow("click on the caption")
        << QStringList{"enter", "caption-press", "caption-release", "leave"} << QList<int>{120, 180, 180, 0} << 1;
}

void TestShellWidgets::toolButtonHighlightAndClicks()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, alphas);
    QFETCH(int, clicks);
    QWidget host;
    auto* button = new ToolButton(QStringLiteral("icon/title/set.ico"), &host, 70);
    button->setText(QStringLiteral("<font color='yellow'>功能设置</font>"));
    button->move(10, 10);
    host.resize(200, 120);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QSignalSpy clicked(button, &ToolButton::clicked);
    QCOMPARE(button->highlightAlpha(), 0);
    QCOMPARE(button->palette().color(QPalette::Window), QColor(255, 193, 37, 0));

    for (int i = 0; i < steps.size(); ++i) {
        const QString& step = steps[i];
        if (step == QLatin1String("caption-press"))
            QTest::mousePress(button->captionLabel(), Qt::LeftButton);
        else if (step == QLatin1String("caption-release"))
            QTest::mouseRelease(button->captionLabel(), Qt::LeftButton);
        else
            runStep(button, step);
        const QBrush brush = button->palette().brush(QPalette::Window);
        QCOMPARE(brush.style(), Qt::SolidPattern);
        QVERIFY2(brush.color() == QColor(255, 193, 37, alphas[i]),
                 qPrintable(QStringLiteral("after %1: alpha %2").arg(step).arg(brush.color().alpha())));
    }
    QCOMPARE(clicked.size(), clicks);
    QCOMPARE(button->accessibleName(), QStringLiteral("功能设置"));
    QVERIFY(button->autoFillBackground());
    QCOMPARE(button->height(), 70);
    QVERIFY(button->hasMouseTracking());
}

void TestShellWidgets::toolButtonHasRoundedCorners()
{
    QWidget host;
    auto* button = new ToolButton(QStringLiteral("icon/title/about.ico"), &host, 70);
    button->setText(QStringLiteral("关于软件"));
    host.resize(200, 100);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const QRegion mask = button->mask();
    QVERIFY(!mask.isEmpty());
    QVERIFY(!mask.contains(QPoint(0, 0)));
    QVERIFY(!mask.contains(QPoint(button->width() - 1, button->height() - 1)));
    QVERIFY(mask.contains(QPoint(button->width() / 2, 0)));
    QVERIFY(mask.contains(QPoint(0, button->height() / 2)));
    // The icon is shown at its own size, the caption under it.
    QCOMPARE(button->iconLabel()->size(), QSize(48, 48));
    QVERIFY(button->captionLabel()->geometry().top() >= button->iconLabel()->geometry().bottom());
    QVERIFY(button->captionLabel()->geometry().bottom() < button->height());
}

void TestShellWidgets::toolButtonWithoutIconStillClicks()
{
    ToolButton button(QStringLiteral("icon/title/none.ico"), nullptr, 70);
    button.setText(QStringLiteral("说明"));
    QCOMPARE(button.iconLabel()->size(), QSize(0, 0));
    QSignalSpy clicked(&button, &ToolButton::clicked);
    QTest::mouseClick(button.captionLabel(), Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.size(), 2);
}

// ---- links handed to the desktop -------------------------------------------------

namespace {
QStringList& capturedLog()
{
    static QStringList lines;
    return lines;
}
}

void TestShellWidgets::linksLeaveOnlyWithAllowedSchemes_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("webOnly");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << "http://example.com/a" << false << true;
    QTest::newRow("https, web only") << "https://example.com/" << true << true;
    QTest::newRow("capital scheme") << "HTTPS://Example.com/" << true << true;
    QTest::newRow("mailto") << "mailto:a@example.com" << false << true;
    QTest::newRow("mailto, web only") << "mailto:a@example.com" << true << false;
    QTest::newRow("file") << "file:///etc/passwd" << false << false;
    QTest::newRow("ftp with a password") << "ftp://user:hunter2@example.com/" << false << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false << false;
    QTest::newRow("no scheme") << "example.com" << false << false;
    QTest::newRow("http without host") << "http:///path" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void TestShellWidgets::linksLeaveOnlyWithAllowedSchemes()
{
    QFETCH(QString, url);
    QFETCH(bool, webOnly);
    QFETCH(bool, opened);
    m_env->openedUrls.clear();
    capturedLog().clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        capturedLog().append(text);
    });
    const bool result = webOnly ? openExternalUrl(QUrl(url), ExternalUrl::kWebSchemes) : openExternalUrl(QUrl(url));
    qInstallMessageHandler(previous);
    QCOMPARE(result, opened);
    QCOMPARE(m_env->openedUrls.size(), opened ? 1 : 0);
    // A refusal leaves one line in the log, never a password.
    QCOMPARE(capturedLog().size(), opened ? 0 : 1);
    if (!opened) {
        QVERIFY(capturedLog()[0].contains(QStringLiteral("link refused")));
        QVERIFY(!capturedLog()[0].contains(QStringLiteral("hunter2")));
    }
}

QTEST_MAIN(TestShellWidgets)
#include "test_shell_widgets.moc"
