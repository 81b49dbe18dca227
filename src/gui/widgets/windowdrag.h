#pragma once
#include <QPoint>

class QMouseEvent;
class QWidget;

// Moving a window by pressing the left button anywhere that does not take the mouse itself.
class WindowDrag
{
public:
    void press(QWidget* window, QMouseEvent* event);
    void move(QWidget* window, QMouseEvent* event) const;
    void release() { m_leftHeld = false; }
    bool dragging() const { return m_leftHeld; }

private:
    QPoint m_dragOffset;
    bool m_leftHeld = false;
};
