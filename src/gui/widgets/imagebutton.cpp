#include "gui/widgets/imagebutton.h"
#include "core/base/imagefile.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

ImageButton::ImageButton(QWidget* parent)
    : QPushButton(parent)
{
    // A mouse-only button: in a dialog it would otherwise become the default one and
    // take every Enter pressed in a text field.
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::NoFocus);
}

void ImageButton::setImageName(const QString& baseName)
{
    m_imageName = baseName;
    setFixedSize(loadImageByBaseName(baseName).size());
}

void ImageButton::setLook(Look look)
{
    m_look = look;
    update();
}

void ImageButton::mousePressEvent(QMouseEvent* event)
{
    // The base button's own pressed state is never used.
    if (event->button() != Qt::LeftButton)
        return;
    m_leftPressed = true;
    setLook(Look::Pressed);
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release ends the press: a press released outside must not let a later
    // click with another button count.
    const bool wasLeftPressed = m_leftPressed;
    m_leftPressed = false;
    const bool inside = rect().contains(event->position().toPoint());
    if (wasLeftPressed)
        setLook(inside ? Look::Hover : Look::Normal);
    if (wasLeftPressed && inside && event->button() == Qt::LeftButton)
        Q_EMIT clicked(false);
}

void ImageButton::enterEvent(QEnterEvent*)
{
    setLook(Look::Hover);
}

void ImageButton::leaveEvent(QEvent*)
{
    setLook(Look::Normal);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    QString name = m_imageName;
    if (m_look == Look::Hover)
        name += QStringLiteral("_hover");
    else if (m_look == Look::Pressed)
        name += QStringLiteral("_pressed");
    const QPixmap pixmap = loadImageByBaseName(name);
    if (pixmap.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(rect(), pixmap);
}
