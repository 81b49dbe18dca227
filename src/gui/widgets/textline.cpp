/*
 * Paints one elided line and keeps text changes away from the layout: the width policy is Ignored,
 * and setText() calls update() but not updateGeometry().
 */
#include "gui/widgets/textline.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

TextLine::TextLine(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setToolTip(text);
}

void TextLine::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setToolTip(text);
    update();
}

QSize TextLine::sizeHint() const
{
    // The 4 extra pixels of width cover paintEvent's inset of 2 on each side: a 100-pixel text
    // asks for 104.
    return QSize(fontMetrics().horizontalAdvance(m_text) + 4, fontMetrics().height() + 4);
}

QSize TextLine::minimumSizeHint() const
{
    return QSize(0, fontMetrics().height() + 4);
}

void TextLine::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // Without this a style sheet's background and border would not show on a QWidget subclass.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const QRect area = contentsRect().adjusted(2, 0, -2, 0);
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, area.width());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, Qt::AlignVCenter | Qt::AlignLeft, shown);
}
