// The widget half of the common services: the application's message box, the button
// look and the background colour. Built into the window's library only.
#include "core/base/commonservices.h"

#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace {
void showBox(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setStyleSheet(QStringLiteral("background-color:white"));
    box.setText(text);
    QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::ActionRole);
    box.setEscapeButton(ok);
    box.exec();
}

// Whatever links the window's library shows messages as boxes, as the program always did.
[[maybe_unused]] const bool kPresenterInstalled = [] {
    CommonMiaolu::setMessagePresenter(showBox);
    return true;
}();
}

void CommonMiaolu::setButtonStyle(QPushButton* button, QSize size)
{
    button->setFixedSize(size);
    button->setObjectName(QStringLiteral("okButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
}

void CommonMiaolu::setBackground(QWidget* widget, int red, int green, int blue)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(red, green, blue, 255));
    widget->setPalette(palette);
}
