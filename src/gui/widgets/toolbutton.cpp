#include "gui/widgets/toolbutton.h"
#include "core/base/imagefile.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

ClickableLabel::ClickableLabel(QWidget* parent)
    : QLabel(parent)
{
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent*)
{
    // Kept here: the release does not also reach the tool button under the caption.
    Q_EMIT clicked();
}

ToolButton::ToolButton(const QString& iconPath, QWidget* parent, int height)
    : QWidget(parent)
    , m_height(height)
{
    m_icon = loadInstallImage(iconPath);
    m_iconLabel = new QLabel(this);
    m_iconLabel->setPixmap(m_icon);
    m_iconLabel->setFixedSize(m_icon.size());

    m_label = new ClickableLabel(this);
    connect(m_label, &ClickableLabel::clicked, this, &ToolButton::clicked);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_iconLabel, 0, Qt::AlignHCenter);
    layout->addWidget(m_label, 0, Qt::AlignHCenter);
    // Icon and caption must fit in the fixed height.
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(0);

    setHighlight(0);
    setAutoFillBackground(true);
    setFixedHeight(m_height);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
}

void ToolButton::setText(const QString& text)
{
    m_label->setText(text);
    // Read out as the words the caption shows, not its markup.
    setAccessibleName(QTextDocumentFragment::fromHtml(text).toPlainText());
    fitIcon();
}

// A large caption leaves less room: the icon shrinks rather than overlapping it.
void ToolButton::fitIcon()
{
    if (m_icon.isNull())
        return;
    const QMargins margins = layout()->contentsMargins();
    const int room = m_height - margins.top() - margins.bottom() - layout()->spacing() - m_label->sizeHint().height();
    QPixmap shown = m_icon;
    if (room > 0 && room < m_icon.height())
        shown = m_icon.scaledToHeight(room, Qt::SmoothTransformation);
    m_iconLabel->setPixmap(shown);
    m_iconLabel->setFixedSize(shown.size());
}

void ToolButton::setHighlight(int alpha)
{
    m_alpha = alpha;
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Window, QBrush(QColor(255, 193, 37, alpha), Qt::SolidPattern));
    setPalette(palette);
}

void ToolButton::enterEvent(QEnterEvent*)
{
    setHighlight(kHoverAlpha);
}

void ToolButton::leaveEvent(QEvent*)
{
    setHighlight(m_focusShown ? kHoverAlpha : 0);
}

void ToolButton::mousePressEvent(QMouseEvent*)
{
    setHighlight(kPressedAlpha);
}

void ToolButton::mouseReleaseEvent(QMouseEvent*)
{
    // The release belongs to the pressed button wherever it happens.
    setHighlight(kHoverAlpha);
    Q_EMIT clicked();
}

void ToolButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat())
            Q_EMIT clicked();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void ToolButton::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Marked when the keyboard brought it, as Qt's own buttons show their focus frame.
    m_focusShown = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (m_focusShown)
        setHighlight(kHoverAlpha);
}

void ToolButton::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    m_focusShown = false;
    setHighlight(underMouse() ? kHoverAlpha : 0);
}

void ToolButton::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QBitmap mask(size());
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(rect(), 5, 5, Qt::AbsoluteSize);
    painter.end();
    setMask(mask);
}
