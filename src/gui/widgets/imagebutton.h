/*
 * The mouse handlers move m_look between its three states, and paintEvent picks the image from it.
 * The release handler emits clicked() itself, because the press never reaches the base class.
 */
#pragma once
#include <QPushButton>
#include <QString>

// A push button drawn only from three images: B, B_hover and B_pressed.
class ImageButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Look { Normal, Hover, Pressed };

    explicit ImageButton(QWidget* parent = nullptr);
    void setImageName(const QString& baseName);

    Look look() const { return m_look; }
    QString imageName() const { return m_imageName; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setLook(Look look);

    Look m_look = Look::Normal;
    QString m_imageName;
    // Set by a left press, cleared by any release.
    bool m_leftPressed = false;
};
