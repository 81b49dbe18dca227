// The five dialogs: introduction, agency cooperation, about, settings and reward participation.
#include "test_shell_support.h"
#include "core/settings/passwords.h"
#include "core/settings/settingsfile.h"
#include "core/store/database.h"

#include "core/base/defaults.h"
#include "support/appparts.h"
#include "core/base/messages.h"
#include "gui/dialogs/aboutdialog.h"
#include "gui/dialogs/agencydialog.h"
#include "gui/dialogs/introductiondialog.h"
#include "gui/dialogs/rewarddialog.h"
#include "gui/dialogs/settingsdialog.h"
#include "gui/pages/phrasepanel.h"
#include "gui/shell/dialogregistry.h"
#include "gui/pages/triallistpage.h"
#include "gui/widgets/toolbutton.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QScopeGuard>
#include <QGroupBox>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QTimeEdit>

using namespace ShellTest;

namespace {
// A point of the browser's viewport over a link to the given target.
QPoint linkPoint(QTextBrowser* browser, const QString& href)
{
    // Walks the viewport in steps of 3 pixels from (2, 2), row by row, and asks the browser which
    // link lies under each point. The points are viewport coordinates, as anchorAt() expects and
    // as a click on viewport() needs. Text is taller and wider than 3 pixels, so a visible link is
    // hit without testing every pixel. The browser must already be shown and laid out, or there is
    // no text under the points.
    QWidget* viewport = browser->viewport();
    for (int y = 2; y < viewport->height(); y += 3) {
        for (int x = 2; x < viewport->width(); x += 3) {
            if (browser->anchorAt(QPoint(x, y)) == href)
                return QPoint(x, y);
        }
    }
    // No link with that target is in view. The negative x lets a caller tell this from a hit and
    // stop before it clicks on an unrelated place.
    return QPoint(-1, -1);
}

// Replaces the whole content of the file. A QVERIFY in a helper leaves just the helper: the test
// is marked as failed, but its next line still runs. The file is flushed and closed as f goes out
// of scope, so whatever reads the path after the call finds all the bytes.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Counts through the program's own database handle, so the database must be open. A query that
// fails gives -1, which can't be mistaken for the 0 of an emptied table.
int successRows()
{
    QSqlQuery q(Database::handle());
    if (!q.exec(QStringLiteral("select count(*) from tbSucess")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// Unseals a password as the settings file holds it, for comparing with what parts->settings holds
// in memory. The value may come back as a byte array or as a string; the string is turned into
// Latin-1 bytes first, so both forms reach fromStored() as bytes.
QString storedPasswd(const Environment& env, const char* key)
{
    const QVariant v = env.setting(key);
    return Passwords::fromStored(v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toLatin1());
}

// The same check for values that are merely encoded in Base64, such as account names and the mail
// address.
QString storedBase64(const Environment& env, const char* key)
{
    return settingBase64(env.setting(key));
}
}

// Qt Test runs init() and cleanup() around every data row, not just around every function, so each
// row starts from a new Environment and nothing a row saves reaches the next. Tests mostly compare
// two views of a setting: parts->settings, which is what the running program holds, and
// m_env->setting(), which is what was stored. Both have to agree after a save, and they may differ
// where a save is meant to fail.
class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Must succeed before a test body runs: Qt Test skips the body if a check in here fails.
    void init();
    void cleanup();

    void documentDialogs_data();
    void documentDialogs();
    void documentLinksOpenOutside_data();
    void documentLinksOpenOutside();
    void introductionWithoutDocument();
    void agencyWithoutDocument();

    void aboutVersionText_data();
    void aboutVersionText();
    void aboutLooksAndHides();
    void aboutDragsByItsBody_data();
    void aboutDragsByItsBody();

    void settingsLoad_data();
    void settingsLoad();
    void settingsSave();
    void settingsSaveEmptyLoadsBackEmpty();
    void settingsCloseSavesNothing_data();
    void settingsCloseSavesNothing();
    void settingsClearCache_data();
    void settingsClearCache();
    void settingsPasswordMask_data();
    void settingsPasswordMask();

    void rewardLooks_data();
    void rewardLooks();
    void rewardAddressChecks_data();
    void rewardAddressChecks();
    void rewardOnceADay();
    void rewardCloseWrites_data();
    void rewardCloseWrites();
    void rewardSaveCheck();
    void rewardSmtpHelp();

    void onlyWhatChangedIsWritten_data();
    void onlyWhatChangedIsWritten();
    void twoDialogsOpenAtOnce();
    void siteAddressKeptAsWritten_data();
    void siteAddressKeptAsWritten();
    void siteAddressChecked_data();
    void siteAddressChecked();
    void siteAddressAsked();
    void dailyRunThatCouldNotBegin_data();
    void dailyRunThatCouldNotBegin();

    void passwordThatCantBeSealed_data();
    void passwordThatCantBeSealed();
    void saveThatFails_data();
    void saveThatFails();

private:
    // Stands for closing the program and starting it again within a test, so that what is compared
    // afterwards was loaded and not remembered.
    void restart();
    // Supplies the settings path and the program's folder, and collects the messages shown and the
    // addresses opened, which tests read back. It is declared before parts, so it is also
    // destroyed after it.
    std::unique_ptr<Environment> m_env;
    // The program's settings, phrases and sessions for the current start. restart() replaces the
    // object, so a reference to parts->settings is good until the next restart().
    std::unique_ptr<AppParts> parts;
};

void TestDialogs::init()
{
    m_env = std::make_unique<Environment>();
    // The title ends in a version because the about dialog takes its version text from it. setUp()
    // comes before restart(), which needs the settings path that the environment provides.
    QVERIFY(m_env->setUp({{QStringLiteral("show/title"), QStringLiteral("麦丘自动试用软件V2.8")}}));
    restart();
}

void TestDialogs::cleanup()
{
    // The parts go first, since they were built on the settings path that belongs to the
    // environment.
    parts.reset();
    m_env.reset();
}

// The start-up steps that load the settings and open the database.
void TestDialogs::restart()
{
    // The new parts are built from the file before the assignment destroys the old ones. Whatever
    // was set in memory but did not reach the file is gone afterwards, which is what the tests
    // that call this rely on.
    parts = std::make_unique<AppParts>(m_env->settingsPath());
    QVERIFY(Database::open());
}

// ---- introduction and agency ---------------------------------------------------

void TestDialogs::documentDialogs_data()
{
    // The first column does two jobs: it is the name of the document in the program's folder and
    // it chooses the dialog class in documentDialog().
    QTest::addColumn<QString>("which");
    QTest::addColumn<QSize>("size");
    QTest::newRow("introduction") << "explain" << QSize(546, 420);
    QTest::newRow("agency") << "daili" << QSize(424, 340);
}

// The introduction ("explain") or the agency dialog ("daili"), with its browser.
static std::unique_ptr<QDialog> documentDialog(Settings& settings, const QString& which, QTextBrowser*& browser)
{
    // The browser is handed back through the reference because the two dialog classes have no
    // common type here that offers browser(). It belongs to the dialog, so the pointer must not be
    // used once the returned unique_ptr is gone.
    if (which == QLatin1String("explain")) {
        auto d = std::make_unique<IntroductionDialog>(settings);
        browser = d->browser();
        return d;
    }
    auto d = std::make_unique<AgencyDialog>();
    browser = d->browser();
    return d;
}

void TestDialogs::documentDialogs()
{
    QFETCH(QString, which);
    QFETCH(QSize, size);
    // Written before the dialog is made, so the document is there whether it is read on
    // construction or on showing. The name of the file is part of its text, which lets the test
    // tell that each dialog loaded its own document and not the other's.
    writeFile(m_env->appFolder() + "/" + which,
              "<html><body><h3>标题</h3><p>说明文字 " + which.toUtf8() + "</p></body></html>");
    QTextBrowser* browser = nullptr;
    std::unique_ptr<QDialog> dialog = documentDialog(parts->settings, which, browser);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    QCOMPARE(dialog->size(), size);
    // Minimum and maximum both equal to the size mean that the user can't resize the window.
    QCOMPARE(dialog->minimumSize(), size);
    QCOMPARE(dialog->maximumSize(), size);
    QCOMPARE(dialog->palette().color(QPalette::Window), QColor(255, 255, 255));
    QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(!dialog->windowIcon().isNull());
    QVERIFY(dialog->layout());
    QCOMPARE(dialog->layout()->indexOf(browser), 0);
    QCOMPARE(browser->styleSheet(), QStringLiteral("QTextBrowser{border-width:0;border-style:outset}"));
    // With both switches off the browser neither loads a clicked link into itself nor hands it to
    // the desktop. That leaves the decision to the dialog, which documentLinksOpenOutside() tests.
    QVERIFY(!browser->openLinks());
    QVERIFY(!browser->openExternalLinks());
    QVERIFY(browser->toPlainText().contains(QStringLiteral("说明文字 ") + which));
    QVERIFY(!dialog->isModal());
}

void TestDialogs::documentLinksOpenOutside_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("opened");
    // Seven targets for each of the two dialogs, 14 rows. Web and mail addresses are passed on;
    // local files, scripts and relative links are not, although a document may contain them.
    for (const char* which : {"explain", "daili"}) {
        QTest::addRow("%s http", which) << which << "http://example.com/a?b=1" << true;
        QTest::addRow("%s https", which) << which << "https://example.com/" << true;
        QTest::addRow("%s mailto", which) << which << "mailto:help@example.com" << true;
        QTest::addRow("%s file", which) << which << "file:///etc/hosts" << false;
        QTest::addRow("%s javascript", which) << which << "javascript:alert(1)" << false;
        QTest::addRow("%s relative", which) << which << "other.html" << false;
        // The scheme alone is not enough. With one slash "http:/x" parses as the path "/x" with an
        // empty host, so there is no site to open.
        QTest::addRow("%s http without host", which) << which << "http:/x" << false;
    }
}

void TestDialogs::documentLinksOpenOutside()
{
    QFETCH(QString, which);
    QFETCH(QString, href);
    QFETCH(bool, opened);
    writeFile(m_env->appFolder() + "/" + which,
              "<html><body><p>前文</p><p><a href=\"" + href.toUtf8() + "\">链接链接链接</a></p></body></html>");
    QTextBrowser* browser = nullptr;
    std::unique_ptr<QDialog> dialog = documentDialog(parts->settings, which, browser);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Kept to show later that the click did not replace the page. A browser that followed
    // "other.html" itself would end up with other or empty content.
    const QString before = browser->toHtml();
    const QPoint at = linkPoint(browser, href);
    // Without this a link that was not found would be clicked at (-1, -1), and the rows that
    // expect nothing to open would pass for the wrong reason.
    QVERIFY(at.x() >= 0);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The count is checked in both cases: a refused link leaves the list empty, and an accepted
    // one is opened once, not twice.
    QCOMPARE(m_env->openedUrls.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(m_env->openedUrls[0], QUrl(href));
    // The document stays where it is.
    QCOMPARE(browser->toHtml(), before);
    // An empty source means the browser has not navigated to any address; the text was put in
    // directly.
    QVERIFY(browser->source().isEmpty());
}

void TestDialogs::introductionWithoutDocument()
{
    // The removal must succeed, which also shows that the environment had put a document there;
    // otherwise the test would not exercise the change from present to absent.
    QVERIFY(QFile::remove(m_env->appFolder() + "/explain"));
    IntroductionDialog dialog(parts->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(546, 420));
    // Without its document the introduction sets up neither layout nor icon, but it keeps its
    // fixed size and an empty browser as a child, so browser() stays usable.
    QVERIFY(!dialog.layout());
    // A widget without an icon of its own reports the application's icon. Either answer therefore
    // means that the dialog set none; the cache key tells whether it is the same icon.
    QVERIFY(dialog.windowIcon().isNull() || dialog.windowIcon().cacheKey() == QApplication::windowIcon().cacheKey());
    QVERIFY(dialog.browser()->toPlainText().isEmpty());
    QVERIFY(dialog.browser()->parentWidget() == &dialog);
}

void TestDialogs::agencyWithoutDocument()
{
    QVERIFY(QFile::remove(m_env->appFolder() + "/daili"));
    AgencyDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(424, 340));
    // Here the agency dialog differs from the introduction: layout, white background and visible
    // browser are there even when the document is missing.
    QVERIFY(dialog.layout());
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(255, 255, 255));
    QVERIFY(dialog.browser()->toPlainText().isEmpty());
    QVERIFY(dialog.browser()->isVisible());
}

// ---- about ------------------------------------------------------------------------

void TestDialogs::aboutVersionText_data()
{
    // The version is the title from its first capital V to the end, so a second V stays inside it:
    // "妙鹿V1助手V2.0" gives "V1助手V2.0". Where there is no capital V the whole title is used, and the
    // label is not left empty.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("version");
    QTest::newRow("title ends in V2.8") << "麦丘自动试用软件V2.8" << "程序版本:V2.8";
    QTest::newRow("two V's: from the first") << "妙鹿V1助手V2.0" << "程序版本:V1助手V2.0";
    QTest::newRow("no V: whole title") << "妙鹿助手" << "程序版本:妙鹿助手";
    QTest::newRow("lower-case v does not count") << "妙鹿助手v3" << "程序版本:妙鹿助手v3";
}

void TestDialogs::aboutVersionText()
{
    QFETCH(QString, title);
    QFETCH(QString, version);
    // Set before the dialog is built, because the labels are checked without showing the dialog or
    // changing the setting again.
    parts->set(SettingKey::Title, title);
    AboutDialog dialog(parts->settings);
    QCOMPARE(dialog.versionLabel()->text(), version);
    QCOMPARE(dialog.titleLabel()->text(), title);
    QCOMPARE(dialog.windowTitle(), title);
}

void TestDialogs::aboutLooksAndHides()
{
    AboutDialog dialog(parts->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // One step off the pure white of the other dialogs, so the exact value is compared.
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(254, 254, 254));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(!dialog.windowIcon().isNull());
    QCOMPARE(dialog.sloganLabel()->text(), QStringLiteral("方便 快捷 人性化"));
    for (QLabel* label : {dialog.titleLabel(), dialog.sloganLabel(), dialog.versionLabel()})
        QCOMPARE(label->styleSheet(), QStringLiteral("color:rgb(30,170,60);"));
    QCOMPARE(dialog.titleLabel()->font().family(), QStringLiteral("微软雅黑"));
    QCOMPARE(dialog.titleLabel()->font().pointSize(), 14);
    QVERIFY(dialog.titleLabel()->font().bold());
    QVERIFY(dialog.sloganLabel()->font().bold());
    QCOMPARE(dialog.sloganLabel()->contentsMargins(), QMargins(0, 0, 0, 40));
    QCOMPARE(dialog.iconLabel()->size(), QSize(48, 48));
    // Text column on the left, icon on the right, button at the bottom right.
    QVERIFY(dialog.titleLabel()->x() >= 40);
    QVERIFY(dialog.iconLabel()->x() > dialog.titleLabel()->geometry().right());
    QVERIFY(dialog.titleLabel()->y() < dialog.sloganLabel()->y());
    QVERIFY(dialog.sloganLabel()->y() < dialog.versionLabel()->y());
    QVERIFY(dialog.okButton()->y() > dialog.versionLabel()->geometry().bottom());
    // QRect::right() is x + width - 1, the last pixel inside, hence the extra 1. For a dialog 400
    // wide the button's right edge is at 369, which leaves 30 free pixels; the next line does the
    // same with 20 at the bottom.
    QCOMPARE(dialog.okButton()->geometry().right(), dialog.width() - 1 - 30);
    QCOMPARE(dialog.okButton()->geometry().bottom(), dialog.height() - 1 - 20);

    QPushButton* ok = dialog.okButton();
    QCOMPARE(ok->text(), QStringLiteral("确定"));
    QCOMPARE(ok->objectName(), QStringLiteral("okButton"));
    QCOMPARE(ok->size(), QSize(75, 25));
    QCOMPARE(ok->focusPolicy(), Qt::StrongFocus);   // Tab reaches it
    QVERIFY(ok->isDefault());                       // Enter presses it
    QCOMPARE(ok->cursor().shape(), Qt::PointingHandCursor);
    // The dialog lives on the stack, so a button that deleted it on closing would free it twice.
    // The guarded pointer becomes null if the object is destroyed, and the two checks after the
    // click separate "hidden" from "deleted".
    QPointer<AboutDialog> alive(&dialog);
    QTest::mouseClick(ok, Qt::LeftButton);
    QVERIFY(alive);
    QVERIFY(dialog.isHidden());
}

void TestDialogs::aboutDragsByItsBody_data()
{
    QTest::addColumn<QString>("where");
    // The labels and the icon cover much of the window, so dragging has to work through them as
    // well as on bare background. The button keeps the mouse for itself.
    QTest::addColumn<bool>("moves");
    QTest::newRow("title label") << "title" << true;
    QTest::newRow("icon") << "icon" << true;
    QTest::newRow("empty corner") << "corner" << true;
    QTest::newRow("OK button") << "ok" << false;
}

void TestDialogs::aboutDragsByItsBody()
{
    QFETCH(QString, where);
    QFETCH(bool, moves);
    AboutDialog dialog(parts->settings);
    dialog.move(100, 100);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget* target = where == QLatin1String("title")  ? static_cast<QWidget*>(dialog.titleLabel())
                      : where == QLatin1String("icon") ? static_cast<QWidget*>(dialog.iconLabel())
                      : where == QLatin1String("ok")   ? static_cast<QWidget*>(dialog.okButton())
                                                       : static_cast<QWidget*>(&dialog);
    // A point 3 pixels in from the lower left corner lies on the dialog itself, clear of the text
    // column and the button. The other targets are gripped at their centre.
    const QPoint at = target == &dialog ? QPoint(3, dialog.height() - 3) : target->rect().center();
    const QPoint before = dialog.pos();
    // Press, move and release use coordinates of the target widget, as QTest expects. The dialog
    // should shift by the distance between press and move: from (100, 100) a move of (-20, 12)
    // ends at (80, 112). The starting position is read back after showing, as a window manager may
    // have placed the window elsewhere.
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(target, at + QPoint(-20, 12));
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, at + QPoint(-20, 12));
    QCOMPARE(dialog.pos(), moves ? before + QPoint(-20, 12) : before);
    // A right-button drag never moves it.
    const QPoint after = dialog.pos();
    QTest::mousePress(target, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseMove(target, at + QPoint(30, 30));
    QTest::mouseRelease(target, Qt::RightButton, Qt::NoModifier, at + QPoint(30, 30));
    QCOMPARE(dialog.pos(), after);
}

// ---- settings -----------------------------------------------------------------------

void TestDialogs::settingsLoad_data()
{
    // The numbers are the raw values in the file, the two flags what the boxes make of them. Only
    // exactly 1 ticks a box: 7, 2 and -1 all count as off, so a test for "not zero" in the dialog
    // would fail the third row.
    QTest::addColumn<int>("autologin");
    QTest::addColumn<int>("applyView");
    QTest::addColumn<int>("passwd");
    QTest::addColumn<bool>("saveChecked");
    QTest::addColumn<bool>("maskChecked");
    QTest::newRow("all on") << 1 << 1 << 1 << true << true;
    QTest::newRow("all off") << 0 << 0 << 0 << false << false;
    QTest::newRow("only 1 counts as on") << 7 << 2 << -1 << false << false;
}

void TestDialogs::settingsLoad()
{
    QFETCH(int, autologin);
    QFETCH(int, applyView);
    QFETCH(int, passwd);
    QFETCH(bool, saveChecked);
    QFETCH(bool, maskChecked);
    {
        // The inner block ends the settings object before restart(), so its values are on disk
        // when the program loads them.
        auto s = openSettingsFile();
        s->setValue("main/autologin", autologin);
        s->setValue("show/shenqing", applyView);
        s->setValue("show/passwd", passwd);
        s->setValue("main/lguser", toBase64Value(QStringLiteral("鹿友")));
        s->setValue("main/tbuser", toBase64Value(QStringLiteral("tb_张")));
        s->setValue("main/lgpasswd", Passwords::toStored(QStringLiteral("s3cret!")));
    }
    restart();
    // Taken after restart(), so that anything loading itself writes is not put down to the dialog.
    const QByteArray fileBefore = m_env->settingsBytes();
    SettingsDialog dialog(parts->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("功能设置"));
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(255, 255, 255));
    QVERIFY(!dialog.windowIcon().isNull());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.styleSheet(), QStringLiteral("QGroupBox{color: rgb(0,128,0);font-weight:bold; }"));
    // The title is read as a property of the parent widget, which also proves that the field sits
    // inside that group and not elsewhere in the dialog.
    QCOMPARE(dialog.userEdit()->parentWidget()->property("title").toString(), QStringLiteral("保存妙鹿登录设置"));
    QCOMPARE(dialog.userEdit()->text(), QStringLiteral("鹿友"));
    QCOMPARE(dialog.taobaoUserEdit()->text(), QStringLiteral("tb_张"));
    QCOMPARE(dialog.passwdEdit()->text(), QStringLiteral("s3cret!"));
    QCOMPARE(dialog.passwdEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.saveInfoBox()->isChecked(), saveChecked);
    QCOMPARE(dialog.showPasswdBox()->isChecked(), maskChecked);
    QVERIFY(!dialog.clearCacheBox()->isChecked());
    QCOMPARE(dialog.saveInfoBox()->text(), QStringLiteral("保存信息"));
    // "显示申请画面" between 保存信息 and 清空缓存, as saved.
    QCOMPARE(dialog.showApplyViewBox()->text(), QStringLiteral("显示申请画面"));
    QCOMPARE(dialog.showApplyViewBox()->isChecked(), applyView == 1);
    QVERIFY(dialog.saveInfoBox()->x() < dialog.showApplyViewBox()->x());
    QVERIFY(dialog.showApplyViewBox()->x() < dialog.clearCacheBox()->x());
    QCOMPARE(dialog.showApplyViewBox()->y(), dialog.clearCacheBox()->y());
    // The saved account fills the login panel at the next start, and the dialog says so.
    bool nextStartSaid = false;
    // Any one visible label with the text is enough, whichever place it has in the layout. A label
    // that exists but is hidden does not count, since the user would not be told.
    for (QLabel* l : dialog.findChildren<QLabel*>())
        nextStartSaid |= l->isVisible() && l->text() == QStringLiteral("（下次启动时填入登录框）");
    QVERIFY(nextStartSaid);
    QCOMPARE(dialog.clearCacheBox()->text(), QStringLiteral("清空缓存"));
    QCOMPARE(dialog.showPasswdBox()->text(), QStringLiteral("登录时密码显示星号"));
    QCOMPARE(dialog.okButton()->text(), QStringLiteral("确定"));
    QCOMPARE(dialog.okButton()->size(), QSize(75, 25));
    QCOMPARE(dialog.okButton()->objectName(), QStringLiteral("okButton"));
    // Note on top, then the group, then the button.
    QLabel* note = nullptr;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        if (l->text().contains(QStringLiteral("注意:配置生效请按确定按钮。")))
            note = l;
    QVERIFY(note);
    QCOMPARE(note->text(), QStringLiteral("<font color='red' size=4><B>注意:配置生效请按确定按钮。</B></font>"));
    QVERIFY(note->y() < dialog.findChild<QGroupBox*>()->y());
    QVERIFY(dialog.findChild<QGroupBox*>()->geometry().bottom() < dialog.okButton()->y());
    // Building the dialog writes nothing back beyond the mask value it already had.
    if (passwd == 0 || passwd == 1)
        QCOMPARE(m_env->settingsBytes(), fileBefore);
}

void TestDialogs::settingsSave()
{
    parts->set(SettingKey::ShowPasswd, 0);
    SettingsDialog dialog(parts->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.userEdit()->clear();
    dialog.taobaoUserEdit()->clear();
    dialog.passwdEdit()->clear();
    // Typed with blanks around on purpose: 确定 trims all three fields, the password included, so "
    // Pa55word#9 " is saved as "Pa55word#9". The reward dialog is different and keeps its fields
    // exactly as typed.
    QTest::keyClicks(dialog.userEdit(), QStringLiteral("  miaoyou  "));
    QTest::keyClicks(dialog.taobaoUserEdit(), QStringLiteral(" tbname"));
    QTest::keyClicks(dialog.passwdEdit(), QStringLiteral(" Pa55word#9 "));
    // Brings the box to the unticked state whatever it started as, so that the zero expected for
    // AutoLogin below is certain.
    if (dialog.saveInfoBox()->isChecked())
        QTest::mouseClick(dialog.saveInfoBox(), Qt::LeftButton);
    QVERIFY(!dialog.showApplyViewBox()->isChecked());
    QTest::mouseClick(dialog.showApplyViewBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);

    QVERIFY(dialog.isHidden());
    // Memory and file are checked separately. A value just in memory would be lost at the next
    // start, and one just in the file would not take effect in this session.
    QCOMPARE(parts->settings.integer(SettingKey::ShowApplyView), 1);
    QCOMPARE(m_env->setting("show/shenqing").toInt(), 1);
    QCOMPARE(parts->settings.text(SettingKey::LoginUser), QStringLiteral("miaoyou"));
    QCOMPARE(parts->settings.text(SettingKey::TaobaoUser), QStringLiteral("tbname"));
    QCOMPARE(parts->settings.text(SettingKey::LoginPassword), QStringLiteral("Pa55word#9"));
    QCOMPARE(parts->settings.integer(SettingKey::AutoLogin), 0);
    QCOMPARE(m_env->setting("main/autologin").toInt(), 0);
    QCOMPARE(storedBase64(*m_env, "main/lguser"), QStringLiteral("miaoyou"));
    QCOMPARE(storedBase64(*m_env, "main/tbuser"), QStringLiteral("tbname"));
    QCOMPARE(storedPasswd(*m_env, "main/lgpasswd"), QStringLiteral("Pa55word#9"));
    const QByteArray file = m_env->settingsBytes();
    // The password must not be readable in the file, neither as typed nor in plain Base64, which
    // is the form the account names have.
    QVERIFY(!file.contains("Pa55word"));
    QVERIFY(!file.contains(QByteArray("Pa55word#9").toBase64()));
    QVERIFY(m_env->messages.isEmpty());

    // What the next start loads.
    restart();
    QCOMPARE(parts->settings.text(SettingKey::LoginUser), QStringLiteral("miaoyou"));
    QCOMPARE(parts->settings.text(SettingKey::LoginPassword), QStringLiteral("Pa55word#9"));
    SettingsDialog again(parts->settings);
    QCOMPARE(again.userEdit()->text(), QStringLiteral("miaoyou"));
    QCOMPARE(again.passwdEdit()->text(), QStringLiteral("Pa55word#9"));
    QVERIFY(!again.saveInfoBox()->isChecked());
    QVERIFY(again.showApplyViewBox()->isChecked());
}

void TestDialogs::settingsSaveEmptyLoadsBackEmpty()
{
    // Old values are stored first so that emptying the fields is a real change. If an empty field
    // were taken for "not filled in" and skipped, "old" would come back after the restart.
    parts->set(SettingKey::LoginUser, QStringLiteral("old"));
    parts->set(SettingKey::TaobaoUser, QStringLiteral("old"));
    parts->set(SettingKey::LoginPassword, QStringLiteral("old"));
    SettingsDialog dialog(parts->settings);
    dialog.show();
    dialog.userEdit()->clear();
    dialog.taobaoUserEdit()->clear();
    dialog.passwdEdit()->clear();
    // One click moves the box from its default, unticked, to ticked, which the file then shows as
    // 1.
    QTest::mouseClick(dialog.saveInfoBox(), Qt::LeftButton);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(m_env->setting("main/autologin").toInt(), 1);
    restart();
    QCOMPARE(parts->settings.text(SettingKey::LoginUser), QString());
    QCOMPARE(parts->settings.text(SettingKey::TaobaoUser), QString());
    QCOMPARE(parts->settings.text(SettingKey::LoginPassword), QString());
    QCOMPARE(parts->settings.integer(SettingKey::AutoLogin), 1);
}

void TestDialogs::settingsCloseSavesNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close box") << "close";
    QTest::newRow("Escape") << "escape";
}

void TestDialogs::settingsCloseSavesNothing()
{
    QFETCH(QString, how);
    const QByteArray before = m_env->settingsBytes();
    SettingsDialog dialog(parts->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.userEdit(), QStringLiteral("typed"));
    // Ticked as well, because closing must also not start the clearing. An attempt would have
    // brought a question or a message.
    QTest::mouseClick(dialog.clearCacheBox(), Qt::LeftButton);
    if (how == QLatin1String("close"))
        dialog.windowHandle()->close();
    else
        QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(dialog.isHidden());
    // The whole file is compared, so a value rewritten in another form would be noticed too, not
    // just a changed one.
    QCOMPARE(m_env->settingsBytes(), before);
    QVERIFY(!parts->settings.text(SettingKey::LoginUser).contains(QStringLiteral("typed")));
    QVERIFY(m_env->messages.isEmpty());
}

void TestDialogs::settingsClearCache_data()
{
    // "confirm" is the answer to the question that a ticked box brings up. It has no effect in the
    // unchecked row, where no question is asked.
    QTest::addColumn<bool>("check");
    QTest::addColumn<bool>("deleteFails");
    QTest::addColumn<bool>("confirm");
    QTest::newRow("checked: table emptied") << true << false << true;
    QTest::newRow("unchecked: table kept") << false << false << true;
    QTest::newRow("checked, the delete fails: said so") << true << true << true;
    QTest::newRow("checked, not confirmed: table kept") << true << false << false;
}

void TestDialogs::settingsClearCache()
{
    QFETCH(bool, check);
    QFETCH(bool, deleteFails);
    QFETCH(bool, confirm);
    QSqlQuery q(Database::handle());
    QVERIFY(q.exec(QStringLiteral("insert into tbSucess(msucess,muser,mdate) values('1','u','2024-01-01')")));
    QVERIFY(q.exec(QStringLiteral("insert into tbSucess(msucess,muser,mdate) values('2','u','2024-01-02')")));
    QCOMPARE(successRows(), 2);
    // A trigger makes SQLite refuse every delete on this table with the given text. The rows stay
    // and the text becomes the error that the dialog has to pass on to the user.
    if (deleteFails)
        QVERIFY(q.exec(QStringLiteral("create trigger kept before delete on tbSucess begin select raise(abort, 'disk I/O error'); end")));

    SettingsDialog dialog(parts->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (check)
        QTest::mouseClick(dialog.clearCacheBox(), Qt::LeftButton);
    QString asked;
    // The question box runs its own event loop inside the click on 确定, so the click does not
    // return until somebody answers. The timer is therefore set before the click and fires within
    // that loop. If no box is open the cast gives null, nothing is pressed and "asked" stays
    // empty.
    QTimer::singleShot(0, [&asked, confirm] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->text();
            box->button(confirm ? QMessageBox::Yes : QMessageBox::No)->click();
        }
    });
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    QCOMPARE(!asked.isEmpty(), check);   // asked before anything is deleted
    // From here "check" means that a delete was really attempted. Ticked but answered with No
    // counts like unticked: both rows are still there and no message follows.
    check = check && confirm;

    // The three outcomes: attempted and successful leaves 0 rows, attempted but stopped by the
    // trigger leaves 2, not attempted leaves 2. A message is expected for the first two and none
    // for the third.
    QCOMPARE(successRows(), check && !deleteFails ? 0 : 2);
    QCOMPARE(m_env->messages.size(), check ? 1 : 0);
    if (check) {
        QCOMPARE(m_env->messages[0].title, QStringLiteral("提示"));
        if (deleteFails)
            QVERIFY2(m_env->messages[0].text.startsWith(QStringLiteral("<font size=4 color='red'><B>缓存文件没有清空：disk I/O error")),
                     qPrintable(m_env->messages[0].text));
        else
            QCOMPARE(m_env->messages[0].text, QStringLiteral("<font size=4 color='red'><B>缓存文件清空完成！</B></font>"));
        QCOMPARE(m_env->messages[0].parent, &dialog);
    }
    // The tick remains after a failed delete. After success it is gone, and also after the
    // question was answered with No.
    QCOMPARE(dialog.clearCacheBox()->isChecked(), deleteFails);
    QVERIFY(dialog.isHidden());
    // The tick is a request for one time and not a setting, so a new dialog starts without it.
    SettingsDialog later(parts->settings);
    QVERIFY(!later.clearCacheBox()->isChecked());
}

void TestDialogs::settingsPasswordMask_data()
{
    // Initial value, number of clicks and value expected afterwards. Two clicks must lead back to
    // the start, and no click must leave a stored 1 as it is.
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("expected");
    QTest::newRow("off, check") << 0 << 1 << 1;
    QTest::newRow("on, uncheck") << 1 << 1 << 0;
    QTest::newRow("off, check and uncheck") << 0 << 2 << 0;
    QTest::newRow("on, untouched") << 1 << 0 << 1;
}

void TestDialogs::settingsPasswordMask()
{
    QFETCH(int, initial);
    QFETCH(int, clicks);
    QFETCH(int, expected);
    // The temporary settings object is destroyed at the end of this statement, so the value is in
    // the file before restart() reads it.
    openSettingsFile()->setValue("show/passwd", initial);
    restart();
    QCOMPARE(parts->settings.integer(SettingKey::ShowPasswd), initial);
    {
        SettingsDialog dialog(parts->settings);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (int i = 0; i < clicks; ++i)
            QTest::mouseClick(dialog.showPasswdBox(), Qt::LeftButton);
        // Written at once: closing without "确定" keeps it.
        dialog.windowHandle()->close();
        QVERIFY(dialog.isHidden());
    }
    QCOMPARE(parts->settings.integer(SettingKey::ShowPasswd), expected);
    QCOMPARE(m_env->setting("show/passwd").toInt(), expected);
    SettingsDialog later(parts->settings);
    QCOMPARE(later.showPasswdBox()->isChecked(), expected == 1);

    // A partial state, which the box never takes, changes nothing.
    const QByteArray before = m_env->settingsBytes();
    later.showPasswordToggled(Qt::PartiallyChecked);
    QCOMPARE(parts->settings.integer(SettingKey::ShowPasswd), expected);
    QCOMPARE(m_env->settingsBytes(), before);
}

// ---- reward participation ---------------------------------------------------------

void TestDialogs::rewardLooks_data()
{
    // The value stored for "自动保存". It decides whether the dialog fills in the account: with 0 the
    // fields stay empty even though an address and a password are set below.
    QTest::addColumn<int>("save");
    QTest::newRow("pre-filled") << 1;
    QTest::newRow("not pre-filled") << 0;
}

void TestDialogs::rewardLooks()
{
    QFETCH(int, save);
    parts->set(SettingKey::MailSave, int(save));
    parts->set(SettingKey::MailAddress, QStringLiteral("me@qq.com"));
    parts->set(SettingKey::MailPassword, QStringLiteral("mailpw"));
    parts->set(SettingKey::MailClickNum, 7);
    RewardDialog dialog(parts->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.size(), QSize(443, 310));
    QCOMPARE(dialog.minimumSize(), QSize(443, 310));
    QCOMPARE(dialog.maximumSize(), QSize(443, 310));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("有奖参与"));
    QCOMPARE(dialog.palette().color(QPalette::Window), QColor(255, 255, 255));
    QVERIFY(!dialog.windowIcon().isNull());
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QCOMPARE(dialog.numLabel()->text(), QStringLiteral("<font size=8>7</font>"));
    QCOMPARE(dialog.laughButton()->height(), 60);
    QCOMPARE(dialog.sadButton()->height(), 60);
    QCOMPARE(dialog.laughButton()->captionLabel()->text(), QStringLiteral("<font color='blue' size=6><B>今天很给力</B></font>"));
    QCOMPARE(dialog.sadButton()->captionLabel()->text(), QStringLiteral("<font color='blue' size=6><B>今天不给力</B></font>"));
    QVERIFY(!dialog.laughButton()->iconLabel()->pixmap().isNull());
    QVERIFY(dialog.laughButton()->x() < dialog.numLabel()->x());
    QVERIFY(dialog.numLabel()->x() < dialog.sadButton()->x());
    QCOMPARE(dialog.passwdEdit()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.saveCheck()->text(), QStringLiteral("自动保存"));
    // The cursor does not start in the address field; the dialog gives the focus to the box.
    QCOMPARE(dialog.focusWidget(), dialog.saveCheck());
    // The lines are joined with "\r\n" and the label has to match the whole text, the empty line
    // before the last one included. Comparing with just "\n" would find no label.
    const QString explanation = QStringList{
        QStringLiteral("说明:"),
        QStringLiteral("1:为感谢很多忠实客户对我们一如既往的支持，我们特别新建此版块。"),
        QStringLiteral("2:每天点击试用后的心情图标，会向我们发送一封邮件，每个月月底"),
        QStringLiteral("如有中奖我们会将中奖的消息通过邮件的形式通知给你。"),
        QStringLiteral("5:如有安全软件阻止发送，请点允许即可。"),
        QStringLiteral("6:每天点一下，给你送惊喜！"),
        QString(),
        QStringLiteral("设置发送的邮箱地址(支持163，126，qq邮箱，其他暂不支持):")}.join(QStringLiteral("\r\n"));
    bool found = false;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        found = found || l->text() == explanation;
    QVERIFY(found);
    QPushButton* smtp = nullptr;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("开启smtp方法"))
            smtp = b;
    QVERIFY(smtp);
    // 82 wide, or wider where the font needs it: the text is never cut.
    QCOMPARE(smtp->height(), 25);
    QVERIFY(smtp->width() >= 82);
    QVERIFY(smtp->width() >= smtp->sizeHint().width());
    QCOMPARE(smtp->objectName(), QStringLiteral("okButton"));
    // The big captions leave the icons less room; they shrink rather than overlap.
    for (ToolButton* mood : {dialog.laughButton(), dialog.sadButton()}) {
        // Three conditions keep icon and caption apart: the icon has some height left, it ends
        // above the caption, and the caption ends inside the button's 60 pixels.
        QVERIFY(mood->iconLabel()->height() > 0);
        QVERIFY(mood->iconLabel()->geometry().bottom() < mood->captionLabel()->geometry().top());
        QVERIFY(mood->captionLabel()->geometry().bottom() < mood->height());
    }

    QCOMPARE(dialog.addressEdit()->text(), save ? QStringLiteral("me@qq.com") : QString());
    QCOMPARE(dialog.passwdEdit()->text(), save ? QStringLiteral("mailpw") : QString());
    QCOMPARE(dialog.saveCheck()->isChecked(), save == 1);
    // Everything fits: the mail row lies inside the dialog.
    QVERIFY(dialog.rect().contains(dialog.saveCheck()->geometry()));
    QVERIFY(dialog.rect().contains(smtp->geometry()));
}

void TestDialogs::rewardAddressChecks_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("passwd");
    QTest::addColumn<QString>("message");
    const QString thanks = QStringLiteral("<font color='red' size=5><B>感谢您的参与！请注意每个月月末的邮件。</B><BR></font>");
    const QString fill = QStringLiteral("<font color='red' size=5><B>请先填写好邮件信息！</B><BR></font>");
    const QString check = QStringLiteral("<font color='red' size=5><B>请检查邮箱设置，支持163，126，qq邮箱，其他暂不支持！</B><BR></font>");
    QTest::newRow("qq") << "me@qq.com" << "pw" << thanks;
    QTest::newRow("163") << "me@163.com" << "pw" << thanks;
    QTest::newRow("126") << "me@126.com" << "pw" << thanks;
    QTest::newRow("capitals") << "ME@QQ.COM" << "pw" << thanks;
    QTest::newRow("mixed case") << "Me@126.Com" << "pw" << thanks;
    QTest::newRow("blanks around") << "  me@163.com  " << "pw" << thanks;
    QTest::newRow("suffix only in the middle") << "me@qq.com.cn" << "pw" << check;
    QTest::newRow("suffix in the middle, other domain") << "me@163.com@example.org" << "pw" << check;
    QTest::newRow("other provider") << "me@example.com" << "pw" << check;
    QTest::newRow("no at sign") << "meqq.com" << "pw" << check;
    QTest::newRow("trailing letter") << "me@qq.comx" << "pw" << check;
    QTest::newRow("empty address") << "" << "pw" << fill;
    QTest::newRow("blank address") << "   " << "pw" << fill;
    QTest::newRow("empty password") << "me@qq.com" << "" << fill;
    QTest::newRow("blank password") << "me@qq.com" << "  " << fill;
}

void TestDialogs::rewardAddressChecks()
{
    QFETCH(QString, address);
    QFETCH(QString, passwd);
    QFETCH(QString, message);
    setToday(QDate(2024, 5, 6));
    parts->set(SettingKey::MailClickDate, QDate());
    parts->set(SettingKey::MailClickNum, 3);
    parts->set(SettingKey::MailSave, 0);
    // Of the three texts just the thanks stand for a click that counts, so the expected number, 4
    // or 3, and whether the dialog closes follow from the message column.
    const bool counts = message.contains(QStringLiteral("感谢您的参与"));
    // Both mood buttons have to apply the same checks, so every row runs once with each, on a new
    // dialog.
    for (int mood = 0; mood < 2; ++mood) {
        RewardDialog dialog(parts->settings);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClicks(dialog.addressEdit(), address);
        QTest::keyClicks(dialog.passwdEdit(), passwd);
        m_env->messages.clear();
        // Reset for every pass: if the first button's click counted, it stored today's date and
        // the number 4, and the second button would be answered with "already submitted today".
        parts->set(SettingKey::MailClickDate, QDate());
        parts->set(SettingKey::MailClickNum, 3);
        QTest::mouseClick(mood == 0 ? dialog.laughButton() : dialog.sadButton(), Qt::LeftButton);
        QCOMPARE(m_env->messages.size(), 1);
        QCOMPARE(m_env->messages[0].title, QStringLiteral("提示"));
        QCOMPARE(m_env->messages[0].text, message);
        QCOMPARE(m_env->messages[0].parent, &dialog);
        QCOMPARE(parts->settings.integer(SettingKey::MailClickNum), counts ? 4 : 3);
        // A refused form stays open, so the user can correct what was typed.
        QCOMPARE(dialog.isHidden(), counts);
        QCOMPARE(dialog.numLabel()->text(), QStringLiteral("<font size=8>%1</font>").arg(counts ? 4 : 3));
    }
}

void TestDialogs::rewardOnceADay()
{
    parts->set(SettingKey::MailClickDate, QDate());
    parts->set(SettingKey::MailClickNum, 0);
    const QString thanks = QStringLiteral("<font color='red' size=5><B>感谢您的参与！请注意每个月月末的邮件。</B><BR></font>");
    const QString already = QStringLiteral("<font color='red' size=5><B>今天已经提交过了！感谢您的参与！</B><BR></font>");
    // One visit to the dialog: the clock at the click, the message expected, and the total after
    // it.
    struct Click {
        QDate day;
        QTime time;
        QString message;
        int count;
    };
    const QDate day(2024, 12, 31);
    // The visits build on each other, so their order matters. The totals run 1, 1, 2, 2, 3: a
    // second click on a day adds nothing, however late it is. The second and third visits are two
    // seconds apart but lie on 31 December 2024 and 1 January 2025, so the date counts and not the
    // hours passed.
    const QList<Click> clicks{
        {day, QTime(9, 0), thanks, 1},                       // the first click ever counts
        {day, QTime(23, 59, 59), already, 1},                // same day
        {day.addDays(1), QTime(0, 0, 1), thanks, 2},         // just after midnight (and a new year)
        {day.addDays(1), QTime(18, 0), already, 2},
        {day.addDays(3), QTime(8, 0), thanks, 3},            // days without clicks count nothing
    };
    for (const Click& c : clicks) {
        // The clock is set before the dialog is made, so that dialog and click see the same day.
        setToday(c.day, c.time);
        m_env->messages.clear();
        RewardDialog dialog(parts->settings);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::keyClicks(dialog.addressEdit(), QStringLiteral("me@qq.com"));
        QTest::keyClicks(dialog.passwdEdit(), QStringLiteral("pw"));
        QTest::mouseClick(dialog.laughButton(), Qt::LeftButton);
        QCOMPARE(m_env->messages.size(), 1);
        QCOMPARE(m_env->messages[0].text, c.message);
        // It closes in both cases. A repeated click is no mistake to correct, unlike a refused
        // address.
        QVERIFY(dialog.isHidden());
        QCOMPARE(parts->settings.integer(SettingKey::MailClickNum), c.count);
        QCOMPARE(dialog.numLabel()->text(), QStringLiteral("<font size=8>%1</font>").arg(c.count));
        QCOMPARE(m_env->setting("mail/clicknum").toInt(), c.count);
        // The date is stored along with the number. If it were missing from the file, a restart
        // would allow a second click on the same day.
        QCOMPARE(m_env->setting("mail/clickdate").toDate(), parts->settings.date(SettingKey::MailClickDate));
    }
    // The last counted click was on 3 January 2025. The skipped day in between left no trace in
    // the date or in the number.
    QCOMPARE(parts->settings.date(SettingKey::MailClickDate), day.addDays(3));
    // The next start reads the same.
    restart();
    QCOMPARE(parts->settings.integer(SettingKey::MailClickNum), 3);
    QCOMPARE(parts->settings.date(SettingKey::MailClickDate), day.addDays(3));
}

void TestDialogs::rewardCloseWrites_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("passwd");
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("keep");   // "自动保存" ticked
    // Blanks around and inside the values have to survive, because this dialog saves what was
    // typed without trimming.
    QTest::newRow("blanks, close box") << "  Me@QQ.com " << " mail pw " << "close" << true;
    QTest::newRow("plain, after a counted click") << "me@163.com" << "secretpw" << "click" << true;
    QTest::newRow("empty fields") << "" << "" << "close" << true;
    // Closing does not check the address. An unsupported one is refused when a mood button is
    // clicked, but it is kept when the window is closed.
    QTest::newRow("refused address, close box") << " x@example.org" << "pw2 " << "close" << true;
    QTest::newRow("box cleared, close box") << "me@qq.com" << "secretpw" << "close" << false;
    QTest::newRow("box cleared, after a counted click") << "me@163.com" << "secretpw" << "click" << false;
}

void TestDialogs::rewardCloseWrites()
{
    QFETCH(QString, address);
    QFETCH(QString, passwd);
    QFETCH(QString, how);
    QFETCH(bool, keep);
    setToday(QDate(2024, 3, 3));
    // No earlier click and a fixed day make the click in the "click" rows count. A click that did
    // not count for a form error would leave the dialog open and fail the isHidden() check.
    parts->set(SettingKey::MailClickDate, QDate());
    parts->set(SettingKey::MailSave, 1);
    // An old account is stored so that the rows with the box cleared can show that it is removed
    // from the file, and not just left unchanged.
    parts->set(SettingKey::MailAddress, QStringLiteral("old@qq.com"));
    parts->set(SettingKey::MailPassword, QStringLiteral("oldpw"));
    RewardDialog dialog(parts->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // With saving on, the dialog opens filled with the old account. Typing without clearing would
    // add to it.
    dialog.addressEdit()->clear();
    dialog.passwdEdit()->clear();
    QTest::keyClicks(dialog.addressEdit(), address);
    QTest::keyClicks(dialog.passwdEdit(), passwd);
    if (!keep) {
        QTest::mouseClick(dialog.saveCheck(), Qt::LeftButton);
        QVERIFY(!dialog.saveCheck()->isChecked());
    }
    if (how == QLatin1String("click"))
        QTest::mouseClick(dialog.sadButton(), Qt::LeftButton);
    else
        dialog.windowHandle()->close();
    QVERIFY(dialog.isHidden());

    // Only with "自动保存" ticked is the mail account kept in the file.
    QCOMPARE(storedBase64(*m_env, "mail/address"), keep ? address : QString());
    QCOMPARE(storedPasswd(*m_env, "mail/passwd"), keep ? passwd : QString());
    // What the program holds is what the file holds.
    QCOMPARE(parts->settings.text(SettingKey::MailAddress), keep ? address : QString());
    QCOMPARE(parts->settings.text(SettingKey::MailPassword), keep ? passwd : QString());
    // An empty search text is found in any content, so the check would fail for the row with empty
    // fields. For the others neither the password nor its Base64 form may appear in the file.
    if (!passwd.trimmed().isEmpty()) {
        const QByteArray file = m_env->settingsBytes();
        QVERIFY(!file.contains(passwd.trimmed().toUtf8()));
        QVERIFY(!file.contains(passwd.toUtf8().toBase64()));
    }
    QCOMPARE(m_env->setting("mail/save").toInt(), keep ? 1 : 0);
    QCOMPARE(parts->settings.integer(SettingKey::MailSave), keep ? 1 : 0);
}

void TestDialogs::rewardSaveCheck()
{
    parts->set(SettingKey::MailSave, 0);
    RewardDialog dialog(parts->settings);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.saveCheck(), Qt::LeftButton);
    // Stored at the click itself, while the dialog is still open, so the choice does not depend on
    // how the window is closed later.
    QCOMPARE(m_env->setting("mail/save").toInt(), 1);
    QTest::mouseClick(dialog.saveCheck(), Qt::LeftButton);
    QCOMPARE(m_env->setting("mail/save").toInt(), 0);
    // The dialog opened again shows the box as it was left, not ticked by itself.
    QCOMPARE(parts->settings.integer(SettingKey::MailSave), 0);
    RewardDialog again(parts->settings);
    QVERIFY(!again.saveCheck()->isChecked());
    QTest::mouseClick(dialog.saveCheck(), Qt::LeftButton);
    QCOMPARE(parts->settings.integer(SettingKey::MailSave), 1);
    restart();
    QCOMPARE(parts->settings.integer(SettingKey::MailSave), 1);
}

void TestDialogs::rewardSmtpHelp()
{
    RewardDialog dialog(parts->settings);
    // The button has no accessor in use here, so it is found by its caption, and a changed caption
    // fails the next check instead of leading to a null pointer.
    QPushButton* smtp = nullptr;
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("开启smtp方法"))
            smtp = b;
    QVERIFY(smtp);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(smtp, Qt::LeftButton);
    // One click opens two pages, the instructions first and then the home page. The lists are
    // compared as a whole, so order and number both matter.
    QCOMPARE(m_env->openedUrls,
             (QList<QUrl>{QUrl(QString::fromUtf8(Defaults::kSmtpHelpUrl)), QUrl(QString::fromUtf8(Defaults::kHomeUrl))}));
    QVERIFY(dialog.isVisible());
}

// Creates main() with a QApplication, which widgets need. The test class is declared in a source
// file, so its generated meta-object code has to be included in that same source. Members defined
// further down are still part of the class, because it is declared in full above.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"

// ---- what a dialog writes ---------------------------------------------------------

namespace {
// The lines of a settings file that differ between two versions of it, as "-old" and "+new".
// The lines that differ; a sealed value (new at every seal) shows as "@ByteArray(sealed)".
QStringList changedLines(const QByteArray& before, const QByteArray& after)
{
    // Compares by membership and not by position: a line counts as changed when the other version
    // has no identical line at all. Removed lines come first, then added ones. Lines that just
    // moved, or were doubled, are not reported.
    const QList<QByteArray> a = before.split('\n');
    const QList<QByteArray> b = after.split('\n');
    // Applied when a line is shown and not when lines are compared. A password sealed again
    // therefore still counts as a change, even if the password is the same, and the result can be
    // compared with fixed text.
    static const QRegularExpression sealed(QStringLiteral("@ByteArray\\((TUxQM[A-Za-z0-9+/=]*)\\)"));
    auto shown = [](const QByteArray& line) { return QString::fromUtf8(line).replace(sealed, QStringLiteral("@ByteArray(sealed)")); };
    QStringList changed;
    for (const QByteArray& line : a)
        if (!b.contains(line))
            changed << QLatin1Char('-') + shown(line);
    for (const QByteArray& line : b)
        if (!a.contains(line))
            changed << QLatin1Char('+') + shown(line);
    return changed;
}
}

// A dialog opens with the file's values and writes back only the field the user changed:
// every other byte stays, and a dialog closed with 确定 and nothing changed writes nothing.
void TestDialogs::onlyWhatChangedIsWritten_data()
{
    // "lines" is the complete list of differences to expect, so any further line that a dialog
    // writes fails the row. A changed field gives a pair, the old line and the new one.
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("change");   // the field, or empty for none
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("settings, nothing") << "settings" << "" << QStringList{};
    QTest::newRow("settings, the account") << "settings" << "user"
                                           << QStringList{"-lguser=@ByteArray(6bm/5Y+L)", "+lguser=@ByteArray(bmV3)"};
    // Sealed as it is saved: its topic or token is a secret.
    QTest::newRow("settings, the notice address") << "settings" << "notify"
                                                  << QStringList{"-url=https://push.example/a", "+url=@ByteArray(sealed)"};
    QTest::newRow("reward, nothing") << "reward" << "" << QStringList{};
    QTest::newRow("reward, the address") << "reward" << "address"
                                         << QStringList{"-address=\"@ByteArray(YUBxcS5jb20=)\"", "+address=\"@ByteArray(YkBxcS5jb20=)\""};
}

void TestDialogs::onlyWhatChangedIsWritten()
{
    QFETCH(QString, dialog);
    QFETCH(QString, change);
    QFETCH(QStringList, lines);
    {
        auto s = openSettingsFile();
        s->setValue("main/lguser", toBase64Value(QStringLiteral("鹿友")));
        s->setValue("main/lgpasswd", Passwords::toStored(QStringLiteral("s3cret!")));
        // The hour without a leading zero here and the days out of order in the next line are
        // forms a program would normally not write itself. If the dialog saved untouched fields,
        // they would come out tidied and show up as changed lines.
        s->setValue("schedule/time", QStringLiteral("7:05"));   // as a hand edit may hold it
        s->setValue("schedule/days", QStringLiteral("531"));
        s->setValue("notify/url", QStringLiteral("https://push.example/a"));
        s->setValue("mail/address", toBase64Value(QStringLiteral("a@qq.com")));
        s->setValue("mail/passwd", Passwords::toStored(QStringLiteral("mailpw")));
    }
    restart();
    const QByteArray before = m_env->settingsBytes();
    if (dialog == QLatin1String("settings")) {
        SettingsDialog d(parts->settings);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.userEdit()->text(), QStringLiteral("鹿友"));
        QCOMPARE(d.notifyUrlEdit()->text(), QStringLiteral("https://push.example/a"));
        // The untidy values still have to be understood: 7:05 in the time field, and the boxes for
        // days 1, 3 and 5 ticked from "531".
        QCOMPARE(d.scheduleTimeEdit()->time(), QTime(7, 5));
        QVERIFY(d.dayBox(1)->isChecked() && d.dayBox(3)->isChecked() && d.dayBox(5)->isChecked() && !d.dayBox(2)->isChecked());
        if (change == QLatin1String("user"))
            d.userEdit()->setText(QStringLiteral("new"));
        else if (change == QLatin1String("notify"))
            d.notifyUrlEdit()->setText(QStringLiteral("https://push.example/b"));
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
        QVERIFY(d.isHidden());
    } else {
        RewardDialog d(parts->settings);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.addressEdit()->text(), QStringLiteral("a@qq.com"));
        QCOMPARE(d.passwdEdit()->text(), QStringLiteral("mailpw"));
        if (change == QLatin1String("address"))
            d.addressEdit()->setText(QStringLiteral("b@qq.com"));
        // Closing is this dialog's way of saving, so it does for the reward rows what 确定 does for
        // the settings rows.
        d.windowHandle()->close();
    }
    QCOMPARE(changedLines(before, m_env->settingsBytes()), lines);
    // The list of lines shows just that something sealed was written. Here it is opened to prove
    // that it is the address that was typed.
    if (change == QLatin1String("notify"))
        QCOMPARE(storedPasswd(*m_env, "notify/url"), QStringLiteral("https://push.example/b"));
    // Stricter than the list of lines, which would not notice lines in another order or an extra
    // copy of one.
    if (lines.isEmpty())
        QCOMPARE(m_env->settingsBytes(), before);
    QVERIFY(m_env->messages.isEmpty());
}

// Two dialogs open at once: what one saves shows in the other's untouched fields, and the
// other's 确定 writes only what was changed in it, never the stale value over the new one.
void TestDialogs::twoDialogsOpenAtOnce()
{
    // Both are built before either saves, so each starts with the same old values. A dialog that
    // wrote all its fields on 确定 would put the old account back over "first-user" when the second
    // one is confirmed.
    SettingsDialog first(parts->settings);
    SettingsDialog second(parts->settings);
    first.show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    first.userEdit()->setText(QStringLiteral("first-user"));
    second.notifyUrlEdit()->setText(QStringLiteral("https://push.example/second"));
    QTest::mouseClick(first.okButton(), Qt::LeftButton);
    // The open dialog follows the save without being reopened. Its own changed field, the notice
    // address, must not be lost by that, which the last comparison of the stored address shows.
    QCOMPARE(second.userEdit()->text(), QStringLiteral("first-user"));
    QTest::mouseClick(second.okButton(), Qt::LeftButton);
    QCOMPARE(storedBase64(*m_env, "main/lguser"), QStringLiteral("first-user"));
    QCOMPARE(storedPasswd(*m_env, "notify/url"), QStringLiteral("https://push.example/second"));
    // The mask, saved the moment it is ticked, shows in the other dialog and the login panel.
    SettingsDialog third(parts->settings);
    // The starting state is remembered and not assumed. The box is switched in the third dialog
    // and back in the fourth, so the update is seen going both ways and the stored value ends
    // where it began.
    const bool masked = third.showPasswdBox()->isChecked();
    QTest::mouseClick(third.showPasswdBox(), Qt::LeftButton);
    SettingsDialog fourth(parts->settings);
    QCOMPARE(fourth.showPasswdBox()->isChecked(), !masked);
    QTest::mouseClick(fourth.showPasswdBox(), Qt::LeftButton);
    QCOMPARE(third.showPasswdBox()->isChecked(), masked);
    QCOMPARE(m_env->setting("show/passwd").toInt(), masked ? 1 : 0);
}

// 网站地址 shows the root the three addresses follow from. Untouched, 确定 leaves the file's
// addresses byte for byte as they were, whatever form they are in; a new root writes the three
// keys, the login and list addresses keeping their own paths, and nothing else.
void TestDialogs::siteAddressKeptAsWritten_data()
{
    // "weburl" is the section added to the file, "shown" what the field displays for it. The last
    // three columns matter just where something is typed.
    QTest::addColumn<QByteArray>("weburl");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");   // empty: left as shown
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("list");
    // Line ends of "\r\n", a remark, and blanks around one of the equal signs are all things that
    // rewriting the section would lose. They make the byte comparison of the untouched rows
    // meaningful.
    const QByteArray standIn = "[weburl]\r\n; the stand-in\r\nloginurl = http://127.0.0.1:8080/\r\n"
                               "zuixinurl=http://127.0.0.1:8080/list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=1\r\n"
                               "rooturl=http://127.0.0.1:8080/\r\n";
    const QString listPath = QString::fromLatin1(Defaults::kListPath);
    QTest::newRow("three keys, untouched") << standIn << "http://127.0.0.1:8080/" << "" << "" << "" << "";
    QTest::newRow("an older file's login address alone, untouched")
        << QByteArray("[weburl]\nloginurl=http://old.example:81/login.aspx\n") << "http://old.example:81/" << "" << "" << "" << "";
    QTest::newRow("none yet") << QByteArray() << "" << "" << "" << "" << "";
    QTest::newRow("a new root") << standIn << "http://127.0.0.1:8080/" << "  https://Trial.example  " << "https://trial.example/"
                                << "https://trial.example/" << "https://trial.example/" + listPath;
    QTest::newRow("own paths move with the root")
        << QByteArray("[weburl]\nloginurl=http://old.example:81/login.aspx\nzuixinurl=http://old.example:81/l.html?o=%1\n")
        << "http://old.example:81/" << "http://new.example/m/" << "http://new.example/m/" << "http://new.example/m/login.aspx"
        << "http://new.example/m/l.html?o=%1";
    // With nothing to carry over, the login address is the root itself and the list address gets
    // the default path. The port stays part of the root.
    QTest::newRow("the first address") << QByteArray() << "" << "http://127.0.0.1:9000" << "http://127.0.0.1:9000/"
                                       << "http://127.0.0.1:9000/" << "http://127.0.0.1:9000/" + listPath;
}

void TestDialogs::siteAddressKeptAsWritten()
{
    QFETCH(QByteArray, weburl);
    QFETCH(QString, typed);
    QFETCH(QString, login);
    // A section of its own with an unrelated key goes in front of the addresses. It has to come
    // through unchanged when the three keys are written.
    const QByteArray before = m_env->settingsBytes() + "[end]\nkept=1\n" + weburl;
    writeFile(m_env->settingsPath(), before);
    restart();
    SettingsDialog d(parts->settings);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // QTEST compares with the column of that name in the current row, so these columns need no
    // QFETCH.
    QTEST(d.siteEdit()->text(), "shown");
    if (!typed.isEmpty())
        d.siteEdit()->setText(typed);
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
    QVERIFY(d.isHidden());
    QVERIFY(m_env->messages.isEmpty());
    const QByteArray after = m_env->settingsBytes();
    if (typed.isEmpty()) {
        QCOMPARE(after, before);
        return;
    }
    // A second Settings object reads the file afresh, so these checks are about what was saved.
    // The comparison with parts->settings below shows that the running program uses the new
    // address without a restart.
    Settings saved(m_env->settingsPath());
    QTEST(saved.rootUrl(), "root");
    QCOMPARE(saved.loginUrl(), login);
    QTEST(saved.listUrl(), "list");
    QCOMPARE(parts->settings.loginUrl(), login);
    // Outside the three keys every line is as it was.
    for (const QByteArray& line : before.split('\n'))
        if (!line.startsWith("loginurl") && !line.startsWith("zuixinurl") && !line.startsWith("rooturl"))
            QVERIFY2(after.split('\n').contains(line), line.constData());
}

// An address that is no http or https root is refused next to the field: the dialog stays
// open at it and nothing is saved, not even the other fields.
void TestDialogs::siteAddressChecked_data()
{
    // Each kind of refusal has its own reason, so the user learns which part to change. The file
    // address is rejected for its scheme, like ftp, and a user name or password in the address is
    // refused although the rest is valid.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("why");
    QTest::newRow("no scheme") << "www.example.com" << "网站地址要以 http:// 或 https:// 开头";
    QTest::newRow("another scheme") << "ftp://example.com/" << "网站地址要以 http:// 或 https:// 开头";
    QTest::newRow("a local file") << "file:///etc/passwd" << "网站地址要以 http:// 或 https:// 开头";
    QTest::newRow("no host") << "http://" << "这不是一个网址";
    QTest::newRow("a query") << "http://example.com/?a=1" << "网站地址不能带“?”或“#”及其后面的部分";
    QTest::newRow("a fragment") << "https://example.com/#top" << "网站地址不能带“?”或“#”及其后面的部分";
    QTest::newRow("a password") << "https://me:pw@example.com/" << "网站地址不能含用户名或密码";
}

void TestDialogs::siteAddressChecked()
{
    QFETCH(QString, typed);
    QFETCH(QString, why);
    const QByteArray before = m_env->settingsBytes();
    SettingsDialog d(parts->settings);
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // A valid change in another field. It must not be saved either, or the user would be left with
    // half of the form stored while the dialog is still asking for a correction.
    d.userEdit()->setText(QStringLiteral("someone"));
    d.siteEdit()->setText(typed);
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
    QVERIFY(d.isVisible());
    QVERIFY(d.siteNote()->isVisible());
    QCOMPARE(d.siteNote()->text(), QStringLiteral("网站地址无效：") + why);
    QCOMPARE(d.focusWidget(), d.siteEdit());
    QCOMPARE(m_env->settingsBytes(), before);
    // The program's memory is checked too: the refused address must not be in use for the session.
    QVERIFY(!parts->settings.hasSite());
    // Typing again takes the refusal away; a good address then saves.
    QTest::keyClick(d.siteEdit(), Qt::Key_Backspace);
    QVERIFY(d.siteNote()->isHidden());
    d.siteEdit()->setText(QStringLiteral("https://example.com"));
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
    QVERIFY(d.isHidden());
    QCOMPARE(parts->settings.loginUrl(), QStringLiteral("https://example.com/"));
    QCOMPARE(Settings(m_env->settingsPath()).loginUrl(), QStringLiteral("https://example.com/"));
}

// Opened because 登录 found no address: at the field, with the line that says why.
void TestDialogs::siteAddressAsked()
{
    auto* shown = DialogRegistry::create(DialogRegistry::Settings, parts->settings, nullptr);
    // The dialog is created without a parent, so nothing else would delete it and the unique_ptr
    // takes it over. If the registry returned another class, the cast gives null and the next
    // check stops the test.
    std::unique_ptr<SettingsDialog> d(qobject_cast<SettingsDialog*>(shown));
    QVERIFY(d);
    d->show();
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    QVERIFY(d->siteNote()->isHidden());
    // Asking is a separate step on a dialog that is already open. The note is checked as hidden
    // before it, so its appearance comes from the request and not from opening the dialog.
    DialogRegistry::ask(DialogRegistry::Settings, d.get(), DialogRegistry::Ask::SiteAddress);
    QCOMPARE(d->focusWidget(), d->siteEdit());
    QVERIFY(d->siteNote()->isVisible());
    QCOMPARE(d->siteNote()->text(), QStringLiteral("登录需要网站地址：请在这里填写妙鹿网站的地址，然后按确定"));
    // One line.
    QVERIFY(!d->siteNote()->text().contains(QLatin1Char('\n')));
    QVERIFY(!d->siteNote()->wordWrap());
}

// 功能设置 does not save a daily run that could not begin: it says why next to the field,
// stays open, and the file keeps what it had.
void TestDialogs::dailyRunThatCouldNotBegin_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("user");
    // Bit 0 is Monday and bit 6 Sunday: 0x1f ticks Monday to Friday, 0x40 Sunday alone, and 0 no
    // day.
    QTest::addColumn<int>("days");   // bits, Monday first
    QTest::addColumn<QString>("userWhy");
    QTest::addColumn<QString>("dayWhy");
    QTest::newRow("no day ticked") << true << "鹿友" << 0 << "" << "每天自动申请至少要选一天";
    // An account of nothing but blanks counts as none. When both conditions fail, as in the row
    // after this, both reasons are shown at once, each at its own field.
    QTest::newRow("no account") << true << "  " << 0x1f << "每天自动申请需要妙鹿用户名" << "";
    QTest::newRow("neither") << true << "" << 0 << "每天自动申请需要妙鹿用户名" << "每天自动申请至少要选一天";
    // Neither account nor day is needed while the daily run is off, so an incomplete form can
    // still be saved.
    QTest::newRow("off: saved as it is") << false << "" << 0 << "" << "";
    QTest::newRow("on, with both") << true << "鹿友" << 0x40 << "" << "";
}

void TestDialogs::dailyRunThatCouldNotBegin()
{
    QFETCH(bool, on);
    QFETCH(QString, user);
    QFETCH(int, days);
    QFETCH(QString, userWhy);
    QFETCH(QString, dayWhy);
    const QByteArray before = m_env->settingsBytes();
    SettingsDialog d(parts->settings);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.userEdit()->setText(user);
    d.scheduleBox()->setChecked(on);
    // The boxes are numbered 1 to 7 while the bits start at 0, hence the shift by day - 1. All
    // seven are set, so ticks the dialog brought along don't disturb the row.
    for (int day = 1; day <= 7; ++day)
        d.dayBox(day)->setChecked(days & (1 << (day - 1)));
    QTest::mouseClick(d.okButton(), Qt::LeftButton);
    const bool refused = !userWhy.isEmpty() || !dayWhy.isEmpty();
    QCOMPARE(d.isVisible(), refused);
    // isVisibleTo() tells whether the label would be seen if the dialog were shown. After a
    // successful save the dialog is hidden and isVisible() would be false for every label, even
    // one that wrongly carries a reason.
    QCOMPARE(d.userRefusalLabel()->isVisibleTo(&d) ? d.userRefusalLabel()->text() : QString(), userWhy);
    QCOMPARE(d.dayRefusalLabel()->isVisibleTo(&d) ? d.dayRefusalLabel()->text() : QString(), dayWhy);
    if (refused) {
        QCOMPARE(m_env->settingsBytes(), before);
        // Fixing the field takes the reason away.
        if (!dayWhy.isEmpty())
            d.dayBox(3)->setChecked(true);
        // Where the day was the reason, ticking Wednesday must have removed it; in the row with
        // just the account missing the label was not shown in the first place.
        QVERIFY(!d.dayRefusalLabel()->isVisibleTo(&d));
    } else {
        QCOMPARE(m_env->setting("schedule/enabled").toInt(), on ? 1 : 0);
    }
}

// ---- saving when the key or the file can't be written ----------------------------

void TestDialogs::passwordThatCantBeSealed_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("settings dialog") << "settings";
    QTest::newRow("reward dialog") << "reward";
    QTest::newRow("trial list page, told once") << "listpage";
}

void TestDialogs::passwordThatCantBeSealed()
{
    QFETCH(QString, dialog);
    {
        // Sealed while the key can still be reached. These two old passwords are what must be
        // intact at the end.
        auto s = openSettingsFile();
        s->setValue("main/lgpasswd", Passwords::toStored(QStringLiteral("old-login")));
        s->setValue("mail/passwd", Passwords::toStored(QStringLiteral("old-mail")));
        s->setValue("mail/save", 1);
    }
    restart();
    // The stored form is kept, not the password in it: sealing the same password again gives other
    // bytes, so equality later proves that the entry was not touched.
    const QVariant loginBefore = m_env->setting("main/lgpasswd");
    const QVariant mailBefore = m_env->setting("mail/passwd");

    // The key's folder can't be made: where it would go is a file.
    QTemporaryDir home;
    // In the test mode of QStandardPaths the configuration folder lies below ".qttest" in the home
    // folder. A plain file of that name makes it impossible to create anything below it, and this
    // works for root as well, whom permissions would not stop.
    QFile blocker(home.path() + QStringLiteral("/.qttest"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray realHome = qgetenv("HOME");
    // Puts HOME back if one of the checks below ends the test early; otherwise later tests would
    // run with a home folder that has been deleted.
    auto restoreHome = qScopeGuard([&] { qputenv("HOME", realHome); });
    qputenv("HOME", home.path().toUtf8());
    const QString keyFolder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/miaolu");
    // Makes sure the changed HOME has taken effect before anything tries to write a key, so the
    // real configuration folder is not used.
    QVERIFY(keyFolder.startsWith(home.path()));
    // An empty result is how toStored() reports that it could not seal. If it still worked here,
    // the rest of the test would prove nothing.
    QVERIFY(Passwords::toStored(QStringLiteral("x")).isEmpty());

    if (dialog == QLatin1String("settings")) {
        SettingsDialog d(parts->settings);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.userEdit()->setText(QStringLiteral("someone"));
        d.passwdEdit()->setText(QStringLiteral("new-login"));
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
        QCOMPARE(parts->settings.text(SettingKey::LoginPassword), QStringLiteral("new-login"));   // this session still uses it
        // The failure concerns the password alone. The account changed in the same dialog is saved
        // as usual.
        QCOMPARE(storedBase64(*m_env, "main/lguser"), QStringLiteral("someone"));
    } else {
        RewardDialog d(parts->settings);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.passwdEdit()->setText(QStringLiteral("new-mail"));
        d.windowHandle()->close();
        QCOMPARE(parts->settings.text(SettingKey::MailPassword), QStringLiteral("new-mail"));
    }
    // One message that names the folder, so the user knows where the obstacle is.
    QCOMPARE(m_env->messages.size(), 1);
    QCOMPARE(m_env->messages.first().text, Messages::passwordNotSaved(keyFolder));
    QVERIFY(m_env->messages.first().text.contains(keyFolder));
    // A password that can't be sealed must not replace the stored one, neither by an empty value
    // nor by a readable one. Both entries are checked, as neither dialog may damage the other's.
    QCOMPARE(m_env->setting("main/lgpasswd"), loginBefore);
    QCOMPARE(m_env->setting("mail/passwd"), mailBefore);

    // The guard would act at the end of the function, which is too late: restart() needs the real
    // home folder to find the key and open the old passwords. HOME is therefore restored by hand
    // here and the guard is switched off.
    restoreHome.dismiss();
    qputenv("HOME", realHome);
    restart();
    QCOMPARE(parts->settings.text(SettingKey::LoginPassword), QStringLiteral("old-login"));
    QCOMPARE(parts->settings.text(SettingKey::MailPassword), QStringLiteral("old-mail"));
}

// Every writer of the window: a settings file it can't read whole is never written, one it
// can't write is not either; the user hears which file and why (once for the list page,
// which saves at every keystroke), and the new values stay in use for the session.
void TestDialogs::saveThatFails_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("handEdited");
    // Four writers with two kinds of obstacle, 8 rows. One file can't be written at all, the other
    // could be, but is left alone because it can't be read completely.
    for (const char* dialog : {"settings", "phrases", "reward", "listpage"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, a folder in the file's place").arg(QLatin1String(dialog))))
            << QString::fromLatin1(dialog) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, a hand edit it can't read").arg(QLatin1String(dialog))))
            << QString::fromLatin1(dialog) << true;
    }
}

void TestDialogs::saveThatFails()
{
    QFETCH(QString, dialog);
    QFETCH(bool, handEdited);
    const QByteArray before = m_env->settingsBytes();
    // A line without "=" is no valid entry. Saving from what could be understood would silently
    // drop it, so the hand edit has to survive exactly as it is.
    const QByteArray edited = before + "[extra]\ngarbage\n";
    if (handEdited) {
        QFile f(m_env->settingsPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(edited);
    } else {
        // Nothing can be written where the settings file is (chmod does not stop root).
        QVERIFY(QFile::remove(m_env->settingsPath()));
        QVERIFY(QDir().mkdir(m_env->settingsPath()));
    }
    // Serves both obstacles. The removal takes away the empty folder and fails without effect if a
    // file is there; the old content is then written back. It also runs when a check ends the test
    // early.
    auto restore = qScopeGuard([&] {
        QDir().rmdir(m_env->settingsPath());
        QFile f(m_env->settingsPath());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(before);
    });

    if (dialog == QLatin1String("settings")) {
        SettingsDialog d(parts->settings);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.userEdit()->setText(QStringLiteral("kept-user"));
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
        // The new value is in use although it was not stored, so the user can go on working and
        // does not have to type it again.
        QCOMPARE(parts->settings.text(SettingKey::LoginUser), QStringLiteral("kept-user"));
    } else if (dialog == QLatin1String("phrases")) {
        // The panel is not shown: setting the phrases is enough to make it save, and its list must
        // display the new ones in spite of the failure.
        PhrasePanel panel(parts->settings, parts->phrases);
        panel.setPhrases({QStringLiteral("在线等"), QStringLiteral("谢谢")});
        const auto* combo = panel.findChild<QComboBox*>();
        QVERIFY(combo);
        QCOMPARE(combo->itemText(0), QStringLiteral("在线等"));
    } else if (dialog == QLatin1String("listpage")) {
        // Every field remembers its text at every change; the failure is said only once.
        TrialListPage page(parts->settings, parts->sessions, parts->phrases);
        const QList<QLineEdit*> edits = page.findChildren<QLineEdit*>();
        // With several fields, each typed into, there are several failed saves. A single field
        // would hardly show that the message is not repeated.
        QVERIFY(edits.size() > 2);
        for (QLineEdit* edit : edits)
            QTest::keyClicks(edit, QStringLiteral("1"));
    } else {
        parts->set(SettingKey::MailSave, 0);
        RewardDialog d(parts->settings);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The box saves at the click. It stays ticked afterwards, since the choice holds for the
        // session even though the file refused it.
        QTest::mouseClick(d.saveCheck(), Qt::LeftButton);
        QVERIFY(d.saveCheck()->isChecked());
    }
    QCOMPARE(m_env->messages.size(), 1);
    // The reason is asked for and not written out, because it depends on the obstacle. The message
    // has to contain the same one, along with the path of the file.
    const QString reason = SettingsFile::fault(m_env->settingsPath()).chinese();
    QCOMPARE(m_env->messages.first().text, Messages::settingsRefused(m_env->settingsPath(), reason));
    if (handEdited) {
        // The bad line is the last one and ends in a line break, so its number equals the number
        // of line breaks. If the file had 5 complete lines before, "[extra]" is the sixth and
        // "garbage" the seventh, and the count is 7.
        QCOMPARE(reason, QStringLiteral("第%1行缺少“=”").arg(edited.count('\n')));
        QCOMPARE(m_env->settingsBytes(), edited);
    }
}
