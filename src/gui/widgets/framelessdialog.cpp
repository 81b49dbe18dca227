/*
 * Forwards mouse events to the WindowDrag member, which holds the drag state between press and
 * release.
 */
#include "gui/widgets/framelessdialog.h"

#include <QCloseEvent>
#include <QMouseEvent>

FramelessDialog::FramelessDialog(QWidget* parent)
    : QDialog(parent)
{
}

void FramelessDialog::mousePressEvent(QMouseEvent* event)
{
    m_drag.press(this, event);
}

void FramelessDialog::mouseReleaseEvent(QMouseEvent*)
{
    m_drag.release();
}

void FramelessDialog::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.move(this, event);
}

void FramelessDialog::paintEvent(QPaintEvent*)
{
}

void FramelessDialog::closeEvent(QCloseEvent* event)
{
    hide();
    // Ignoring the event keeps Qt from deleting a dialog that has WA_DeleteOnClose set.
    event->ignore();
}
