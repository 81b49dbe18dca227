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
    void midString_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("expected");
        QTest::newRow("value between markers") << "xx<b>128.00</b>yy" << "<b>" << "</b>" << "128.00";
        QTest::newRow("start marker at position 0") << "<b>128.00</b>yy" << "<b>" << "</b>" << "128.00";
        QTest::newRow("quotes removed and trimmed") << "x<b>\" a \"</b>" << "<b>" << "</b>" << "a";
        // An end marker counts only after the start marker: the "</b>" at position 1 is passed
        // over and none follows, so the result is empty.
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
        // Must be started before showMessage(), which returns only once the box is closed; the
        // box's own event loop fires the timer.
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            seenText = box->text();
            QCOMPARE(box->windowTitle(), QStringLiteral("提示"));
            QCOMPARE(box->buttons().size(), 1);
            QCOMPARE(box->buttons().first()->text(), QStringLiteral("确定"));
            // Escape works here because the box has a single button. Without it showMessage()
            // would never return.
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
        // Equal minimum and maximum mean a fixed size that a layout can't stretch.
        QCOMPARE(button.minimumSize(), button.maximumSize());
        QCOMPARE(button.objectName(), QStringLiteral("okButton"));
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(button.focusPolicy(), Qt::StrongFocus);   // Tab reaches it

        QLabel widget;
        WidgetLook::setBackground(&widget, 73, 165, 236);
        // The colour must hold in each state, or the background would change when the window loses
        // focus.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            QCOMPARE(widget.palette().color(group, QPalette::Window), QColor(73, 165, 236, 255));
    }
};

QTEST_MAIN(TestHelpers)
#include "test_helpers.moc"
