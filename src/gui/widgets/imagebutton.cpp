#include "gui/widgets/imagebutton.h"
#include "core/base/imagefile.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

PushButton2::PushButton2(QWidget* parent)
    : QPushButton(parent)
{
    // A mouse-only button: in a dialog it would otherwise become the default one and
    // take every Enter pressed in a text field.
    setAutoDefault(false);
    setDefault(false);
    setFocusPolicy(Qt::NoFocus);
}

void PushButton2::setImageName(const QString& baseName)
{
    m_imageName = baseName;
    setFixedSize(loadImageByBaseName(baseName).size());
}

void PushButton2::setLook(Look look)
{
    m_look = look;
    update();
}

void PushButton2::mousePressEvent(QMouseEvent* event)
{
    // The base button's own pressed state is never used.
    if (event->button() != Qt::LeftButton)
        return;
    m_leftPressed = true;
    setLook(Look::Pressed);
}

void PushButton2::mouseReleaseEvent(QMouseEvent* event)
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

void PushButton2::enterEvent(QEnterEvent*)
{
    setLook(Look::Hover);
}

void PushButton2::leaveEvent(QEvent*)
{
    setLook(Look::Normal);
}

void PushButton2::paintEvent(QPaintEvent*)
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
