#pragma once
#include "core/platform/desktopnotice.h"
#include "gui/widgets/framelessdialog.h"

#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

class PhraseBook;
class PhrasePanel;
class SessionSlot;
class Settings;
class QDialog;
class QLabel;
class ScheduledRuns;
class WebNotifier;
struct Notice;
struct RunSummary;
class LoginPanel;
class TrialListPage;
class QAction;
class QMenu;
class QSizeGrip;
class QTabWidget;
class RunControls;
class TitleBar;
class ToolStrip;

// The program's main window. Its constructor runs the start-up steps that need a window.
class MainWindow : public FramelessDialog
{
    Q_OBJECT
public:
    // The start size fits a 1024×768 screen and a 1366×768 laptop at 125 %; the window may
    // be made smaller down to what its pages need (the right-hand column scrolls).
    static constexpr QSize kStartSize{1000, 600};
    static constexpr QSize kMinimumSize{800, 480};

    // Reads the settings file beside the program (or in the user's folder): one that is not
    // there or can't be read whole ends the process with a message naming it.
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    Settings& settings() const { return *m_settings; }
    SessionSlot& sessions() const { return *m_sessions; }
    PhraseBook& phrases() const { return *m_phrases; }

    // A saved place moved and shrunk as little as needed to lie on the screen's free area;
    // never smaller than the minimum (the top-left corner stays reachable then).
    static QRect fitToScreen(const QRect& wanted, const QRect& available, const QSize& minimum);
    // "x y w h" in the settings file; anything else reads as an invalid rectangle.
    static QString geometryText(const QRect& geometry);
    static QRect geometryFromText(const QString& text);
    // Writes the window's place and size to the settings file.
    void saveGeometryToSettings(bool quietly = false);

    QTabWidget* tabWidget() const { return m_tabWidget; }
    TrialListPage* trialListPage() const { return m_trialListPage; }
    LoginPanel* loginPanel() const { return m_loginPanel; }
    PhrasePanel* phrasePanel() const { return m_phrasePanel; }
    RunControls* runControls() const { return m_runControls; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    QAction* quitAction() const { return m_quitAction; }
    QAction* logoutAction() const { return m_logoutAction; }
    QAction* showAction() const { return m_showAction; }
    QAction* startAction() const { return m_startAction; }
    QAction* pauseAction() const { return m_pauseAction; }
    QMenu* trayMenu() const { return m_trayMenu; }
    TitleBar* titleBar() const { return m_titleBar; }
    ToolStrip* toolStrip() const { return m_toolStrip; }
    QSizeGrip* sizeGrip() const { return m_sizeGrip; }
    QDialog* introduction() const { return m_intro; }
    // A run's end told where the user is: the desktop's notification (the tray's balloon
    // where no notification service answers) when the window is hidden or the run was the
    // daily one, and the saved "notify/url" without waiting for either.
    void announceRunEnd(const RunSummary& summary, const QString& endState);
    // The last notice the tray's balloon showed, and the last one the desktop's notification
    // service took; empty when none did.
    QString lastBalloon() const { return m_lastBalloon; }
    QString lastDesktopNotice() const { return m_lastDesktopNotice; }
    // Desktop notices still waiting for the service's answer.
    int noticesUnderWay() const { return m_noticesUnderWay; }
    ScheduledRuns* scheduledRuns() const { return m_scheduled; }
    // "下次自动申请：明天 09:30" under the run buttons; empty when no daily run is set.
    QLabel* nextRunLabel() const { return m_nextRunLabel; }
    // What the last call of the notification address gave: empty unless it failed.
    QLabel* noticeLabel() const { return m_noticeLabel; }
    // The column's box of the two.
    QWidget* runNotes() const { return m_runNotes; }
    // A message of the run while the window is hidden: a notice titled with the program's
    // name; false when the window is in view, or no notification area holds the program (the
    // box then waits for the person's return; the desktop's notification says it meanwhile).
    bool showRunNotice(const QString& text);
    // The tray icon's tool tip, a line each: the program's name, the run's progress, the next daily run.
    QStringList trayToolTipLines() const;

public Q_SLOTS:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    // Asks first while a run is active.
    void quitProgram();
    // Ends the program as "退出" answered yes, also for SIGTERM and SIGHUP: a run sends
    // nothing more, finishes the request under way, then the program ends.
    void endProgram();
    // Seam: the end that comes from the event loop after a run's request (a test records it;
    // an exception can't cross the event loop).
    void setEndLaterForTesting(std::function<void(int)> end) { m_endLater = std::move(end); }
    // Shown, not minimised, raised and active: the tray's entry and a second start.
    void bringToFront();

protected:
    // Without a notification area a hidden window could never be reached again.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    // Enter belongs to the field that has it: the dialog base would press a default button.
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildWidgets();
    void createTrayIcon();
    void minimise();
    void restoreSavedGeometry();
    void showIntroduction();
    void setNextRunText(const QString& text);
    void syncRunNotes();
    void showNotes();
    void tellDesktop(const QString& title, const QString& text, bool evenIfShown,
                     QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::Information,
                     DesktopNotice::Urgency urgency = DesktopNotice::Urgency::Normal);
    void sendWebNotice(const Notice& notice);
    void updateTrayToolTip();
    // The tray's run entries follow the run buttons.
    void syncTrayActions();
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Made first and gone last (the destructor lets the children go first).
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<PhraseBook> m_phrases;
    std::unique_ptr<SessionSlot> m_sessions;
    QTabWidget* m_tabWidget = nullptr;
    TrialListPage* m_trialListPage = nullptr;
    LoginPanel* m_loginPanel = nullptr;
    PhrasePanel* m_phrasePanel = nullptr;
    RunControls* m_runControls = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QAction* m_quitAction = nullptr;
    QAction* m_logoutAction = nullptr;
    QAction* m_showAction = nullptr;
    QAction* m_startAction = nullptr;
    QAction* m_pauseAction = nullptr;
    QMenu* m_trayMenu = nullptr;
    QString m_progressLine;
    QString m_runNotice;   // a stop told in the notification area during this run
    bool m_toldWhereItWent = false;
    TitleBar* m_titleBar = nullptr;
    ToolStrip* m_toolStrip = nullptr;
    QSizeGrip* m_sizeGrip = nullptr;
    QDialog* m_intro = nullptr;
    ScheduledRuns* m_scheduled = nullptr;
    QWidget* m_runNotes = nullptr;
    QLabel* m_nextRunLabel = nullptr;
    QLabel* m_noticeLabel = nullptr;
    WebNotifier* m_notifier = nullptr;
    bool m_introShown = false;
    bool m_ending = false;
    std::function<void(int)> m_endLater;
    QTimer m_endLimit;
    QString m_lastBalloon;
    // The notice line: the day's record the file refused, the kept session not saved, and the
    // last notice that failed.
    QString m_saveNote;
    QString m_sessionNote;   // the kept session could not be saved: until the program ends
    QString m_noticeNote;
    QString m_lastDesktopNotice;
    int m_noticesUnderWay = 0;
    // The place the window had when it was hidden, given back when it is shown again.
    QRect m_hiddenGeometry;
    // Moves and resizes are written once they have settled.
    QTimer m_saveGeometryTimer;
};
