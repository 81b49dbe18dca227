#pragma once
#include <QWidget>

class PushButton2;
class QLabel;

// The main window's own title bar: its title and two image buttons.
class TitleWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TitleWidget(QWidget* parent = nullptr);
    void setTitle(const QString& text);

    QLabel* titleLabel() const { return m_titleLabel; }
    PushButton2* minButton() const { return m_minButton; }
    PushButton2* closeButton() const { return m_closeButton; }

Q_SIGNALS:
    void sigShowMin();
    // Which of the two buttons it was, for desktops without a notification area.
    void sigMinClicked();
    void sigCloseClicked();

private:
    QLabel* m_titleLabel = nullptr;
    PushButton2* m_minButton = nullptr;
    PushButton2* m_closeButton = nullptr;
};
