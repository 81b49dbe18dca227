#include "gui/widgets/windowdrag.h"

#include <QMouseEvent>
#include <QWidget>

void WindowDrag::press(QWidget* window, QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_leftHeld = true;
    // Taken for every button, so a second button during a drag does not make the window jump.
    m_dragOffset = event->globalPosition().toPoint() - window->pos();
}

void WindowDrag::move(QWidget* window, QMouseEvent* event) const
{
    if (m_leftHeld)
        window->move(event->globalPosition().toPoint() - m_dragOffset);
}
