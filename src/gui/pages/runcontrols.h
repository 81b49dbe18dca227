#pragma once
#include <QPointer>
#include <QWidget>

class QPushButton;
class SessionSlot;
class TrialListPage;

// The start and pause buttons. Start is offered exactly when no run is active and the
// session is logged in; pause exactly while a run works and no pause is asked for yet.
class RunControls : public QWidget
{
    Q_OBJECT
public:
    explicit RunControls(SessionSlot& sessions, QWidget* parent = nullptr);

    // The page whose run the buttons follow (its activity and the session's switch them).
    void follow(TrialListPage* page);

    bool startAllowed() const;
    bool pauseAllowed() const;
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* pauseButton() const { return m_pauseButton; }

Q_SIGNALS:
    void startRequested();
    void pauseRequested();

public Q_SLOTS:
    void syncButtons();
    void onStartClicked();
    void onPauseClicked();

private:
    SessionSlot& m_sessions;
    QPointer<TrialListPage> m_page;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_pauseButton = nullptr;
};
