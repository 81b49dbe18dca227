#include "gui/widgets/scrollcolumn.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// Keeps a scroll area as wide as its widget wants: only its height scrolls.
class PaneWidth : public QObject
{
public:
    PaneWidth(QScrollArea* area, ScrollColumn::Width width) : QObject(area), m_area(area), m_width(width) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Polish) {
            if (QWidget* pane = m_area->widget(); pane == watched)
                follow(pane);
        }
        return QObject::eventFilter(watched, event);
    }

public:
    void follow(QWidget* pane)
    {
        const QSize wanted = m_width == ScrollColumn::Width::Preferred ? pane->sizeHint() : pane->minimumSizeHint();
        const int width = wanted.width() + m_area->verticalScrollBar()->sizeHint().width();
        if (width != m_area->minimumWidth())
            m_area->setMinimumWidth(width);
    }

private:
    QScrollArea* m_area;
    ScrollColumn::Width m_width;
};
}

namespace {
// A combo or spin box in a column that scrolls takes the wheel only while it has the focus:
// otherwise the wheel scrolls the column, and no choice changes under a passing pointer.
class WheelGuard : public QObject
{
public:
    explicit WheelGuard(QScrollArea* area) : QObject(area), m_area(area) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Wheel) {
            auto* widget = static_cast<QWidget*>(watched);
            if (!widget->hasFocus()) {
                QCoreApplication::sendEvent(m_area->verticalScrollBar(), event);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QScrollArea* m_area;
};
}

QScrollArea* ScrollColumn::wrap(QWidget* pane, QWidget* parent, Width width)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes straight to the controls in it.
    area->setFocusPolicy(Qt::NoFocus);
    area->setWidget(pane);
    // The page or window behind shows through.
    area->viewport()->setAutoFillBackground(false);
    pane->setAutoFillBackground(false);
    auto* follower = new PaneWidth(area, width);
    pane->installEventFilter(follower);
    follower->follow(pane);
    auto* guard = new WheelGuard(area);
    QList<QWidget*> wheeled;
    for (QComboBox* combo : pane->findChildren<QComboBox*>())
        wheeled << combo;
    for (QAbstractSpinBox* spin : pane->findChildren<QAbstractSpinBox*>())
        wheeled << spin;
    for (QWidget* w : wheeled) {
        // A wheel turn gives no focus either.
        if (w->focusPolicy() == Qt::WheelFocus)
            w->setFocusPolicy(Qt::StrongFocus);
        w->installEventFilter(guard);
    }
    // The area is no Tab stop of its own, so a control Tab or Shift+Tab brings in from
    // outside is scrolled into view here.
    QObject::connect(qApp, &QApplication::focusChanged, area, [area, pane](QWidget*, QWidget* now) {
        if (now && pane->isAncestorOf(now))
            area->ensureWidgetVisible(now);
    });
    return area;
}
