/*
 * Lets a dialog be dragged by its own surface and turns closing into hiding.
 */
#include "shell/dropshadowwidget.h"

#include <QCloseEvent>
#include <QMouseEvent>

DropShadowWidget::DropShadowWidget(QWidget* parent)
    : QDialog(parent)
{
}

void DropShadowWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_leftHeld = true;
    // Pressing at (130,90) with the window at (100,50) stores (30,40); dragging to (200,200) then
    // moves it to (170,160).
    m_dragOffset = event->globalPosition().toPoint() - pos();
}

void DropShadowWidget::mouseReleaseEvent(QMouseEvent*)
{
    m_leftHeld = false;
}

void DropShadowWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (m_leftHeld)
        move(event->globalPosition().toPoint() - m_dragOffset);
}

void DropShadowWidget::paintEvent(QPaintEvent*)
{
}

void DropShadowWidget::closeEvent(QCloseEvent* event)
{
    hide();
    event->ignore();
}
