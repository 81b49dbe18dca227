#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/text/textbetween.h"
#include "gui/widgets/widgetlook.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Why the database can't be used, in Chinese first, the driver's words after.
    void databaseReasons_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<QString>("said");
        QTest::newRow("can't open") << "unable to open database file 打开数据库时出错"
                                    << "无法打开文件：它所在的文件夹不存在或没有权限，或这里是一个文件夹（unable to open database file 打开数据库时出错）";
        QTest::newRow("locked") << "database is locked" << "文件正被另一个程序使用（database is locked）";
        QTest::newRow("not a database") << "schema unreadable: file is not a database" << "这个文件不是数据库，或已损坏（schema unreadable: file is not a database）";
        QTest::newRow("read only") << "not writable: attempt to write a readonly database" << "没有写入这个文件的权限（not writable: attempt to write a readonly database）";
        QTest::newRow("disk full") << "database or disk is full" << "磁盘已满（database or disk is full）";
        QTest::newRow("unknown") << "something else" << "数据库出错（something else）";
        QTest::newRow("none") << "" << "数据库出错";
    }
    void databaseReasons()
    {
        QFETCH(QString, driver);
        QFETCH(QString, said);
        QCOMPARE(Messages::databaseReason(driver), said);
    }
    void midString_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("expected");
        QTest::newRow("value between markers") << "xx<b>128.00</b>yy" << "<b>" << "</b>" << "128.00";
        QTest::newRow("start marker at position 0") << "<b>128.00</b>yy" << "<b>" << "</b>" << "128.00";
        QTest::newRow("quotes removed and trimmed") << "x<b>\" a \"</b>" << "<b>" << "</b>" << "a";
        QTest::newRow("end only before start") << "x</b> <b>value" << "<b>" << "</b>" << "";
        QTest::newRow("no start marker") << "x value</b>" << "<b>" << "</b>" << "";
        QTest::newRow("first start, next end") << "x<b>1</b><b>2</b>" << "<b>" << "</b>" << "1";
        QTest::newRow("case-sensitive") << "x<B>1</B>" << "<b>" << "</b>" << "";
        QTest::newRow("empty value") << "x<b></b>" << "<b>" << "</b>" << "";
        QTest::newRow("item name marker") << "<div><h2 title=\"手机壳 iPhone\">" << "h2 title=\"" << "\">" << "手机壳 iPhone";
    }
    void midString()
    {
        QFETCH(QString, source);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QTEST(textBetween(source, start, end), "expected");
    }

    void messageBoxBlocksUntilClosed()
    {
        QString seenText;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenText = box->text();
            QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
            QCOMPARE(box->buttons().size(), 1);
            QCOMPARE(box->buttons().first()->text(), QStringLiteral("确定"));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        MessageRouting::showMessage(QStringLiteral("提示"), QStringLiteral("<B>请写入用户名和密码！</B>"), nullptr);
        QCOMPARE(seenText, QStringLiteral("<B>请写入用户名和密码！</B>"));
    }

    void buttonLookAndBackground()
    {
        QPushButton button;
        WidgetLook::setButtonStyle(&button, QSize(72, 25));
        QCOMPARE(button.size(), QSize(72, 25));
        QCOMPARE(button.minimumSize(), button.maximumSize());
        QCOMPARE(button.objectName(), QStringLiteral("okButton"));
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button.focusPolicy(), Qt::StrongFocus);   // Tab reaches it

        QLabel widget;
        WidgetLook::setBackground(&widget, 73, 165, 236);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(widget.palette().color(group, QPalette::Window), QColor(73, 165, 236, 255));
    }
};

QTEST_MAIN(TestHelpers)
#include "test_helpers.moc"
