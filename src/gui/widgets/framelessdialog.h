#pragma once
#include "gui/widgets/windowdrag.h"

#include <QDialog>

// Frameless dialog base: drag with the left button from any place that does not
// take the mouse itself; a close request hides the window instead of closing it.
class FramelessDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FramelessDialog(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    WindowDrag m_drag;
};
