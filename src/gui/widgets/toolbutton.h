#pragma once
#include <QLabel>
#include <QPixmap>
#include <QWidget>

// A label that reports every mouse release on it as a click.
class ClickableLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ClickableLabel(QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A large icon with a caption under it, highlighted while the pointer is over it or it has
// the focus. Tab reaches it; Space or Enter presses it.
class ToolButton : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHoverAlpha = 120;
    static constexpr int kPressedAlpha = 180;

    ToolButton(const QString& iconPath, QWidget* parent, int height);
    void setText(const QString& text);

    ClickableLabel* captionLabel() const { return m_label; }
    QLabel* iconLabel() const { return m_iconLabel; }
    int highlightAlpha() const { return m_alpha; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setHighlight(int alpha);
    void fitIcon();

    QPixmap m_icon;
    QLabel* m_iconLabel = nullptr;
    ClickableLabel* m_label = nullptr;
    int m_height = 0;
    int m_alpha = 0;
    bool m_focusShown = false;   // the keyboard brought the focus: it stays highlighted
};
