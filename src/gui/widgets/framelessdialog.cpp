#include "gui/widgets/framelessdialog.h"

#include <QCloseEvent>
#include <QMouseEvent>

DropShadowWidget::DropShadowWidget(QWidget* parent)
    : QDialog(parent)
{
}

void DropShadowWidget::mousePressEvent(QMouseEvent* event)
{
    m_drag.press(this, event);
}

void DropShadowWidget::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.release();
}

void DropShadowWidget::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.move(this, event);
}

void DropShadowWidget::paintEvent(QPaintEvent*)
{
}

void DropShadowWidget::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}
