#include "gui/widgets/widgetlook.h"

#include <QPalette>
#include <QPushButton>
#include <QWidget>

void WidgetLook::setButtonStyle(QPushButton* button, QSize size)
{
    button->setFixedSize(size);
    button->setObjectName(QStringLiteral("okButton"));
    button->setCursor(Qt::PointingHandCursor);
    // Tab reaches it and the style sheet marks it while it has the focus.
    button->setFocusPolicy(Qt::StrongFocus);
}

void WidgetLook::setBackground(QWidget* widget, int red, int green, int blue)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(red, green, blue, 255));
    widget->setPalette(palette);
}
