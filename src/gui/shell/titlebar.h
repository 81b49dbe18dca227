#pragma once
#include <QWidget>

class ImageButton;
class QLabel;

// The main window's own title bar: its title and the minimise, maximise and close buttons.
class TitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit TitleBar(QWidget* parent = nullptr);
    void setTitle(const QString& text);
    // The maximise button shows what a press does now: maximise, or back to the normal size.
    void setMaximised(bool maximised);

    QLabel* titleLabel() const { return m_titleLabel; }
    ImageButton* minButton() const { return m_minButton; }
    ImageButton* maxButton() const { return m_maxButton; }
    ImageButton* closeButton() const { return m_closeButton; }

Q_SIGNALS:
    void minimiseRequested();
    // Which of the two buttons it was, for desktops without a notification area.
    void minimiseClicked();
    void closeClicked();
    // The maximise button or a double click on the bar: maximise, or back to the normal size.
    void maximiseToggled();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QLabel* m_titleLabel = nullptr;
    ImageButton* m_minButton = nullptr;
    ImageButton* m_maxButton = nullptr;
    ImageButton* m_closeButton = nullptr;
};
