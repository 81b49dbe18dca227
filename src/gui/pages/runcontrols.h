#pragma once
#include <QWidget>

class QPushButton;

// The run buttons, published for the trial list page that switches them.
extern QPushButton* ms_startButton;
extern QPushButton* ms_pauseButton;

// Run control panel: the start and pause buttons, published as ms_startButton and
// ms_pauseButton so the run and the web session can read and switch them.
class RunControls : public QWidget
{
    Q_OBJECT
public:
    explicit RunControls(QWidget* parent = nullptr);

    // Start is offered exactly when no run is active and a session is logged in; pause
    // exactly while a run is active and no pause is already asked for.
    static bool startAllowed();
    static bool pauseAllowed();
    static void syncButtons();

Q_SIGNALS:
    void startRequested();
    void pauseRequested();

public Q_SLOTS:
    void enableForSession();
    void onStartClicked();
    void onPauseClicked();
};
