#pragma once
#include "shell/dropshadowwidget.h"

#include <QSystemTrayIcon>

class CSendWord;
class DanUserLogin;
class MiaoluPage;
class QAction;
class QMenu;
class QTabWidget;
class ShenQingPage;
class TitleWidget;
class ToolWidget;

// The program's main window. Its constructor runs the start-up steps that need a window.
class CShowMainWin : public DropShadowWidget
{
    Q_OBJECT
public:
    explicit CShowMainWin(QWidget* parent = nullptr);

    QTabWidget* tabWidget() const { return m_tabWidget; }
    MiaoluPage* miaoluPage() const { return m_miaoluPage; }
    DanUserLogin* userLogin() const { return m_userLogin; }
    CSendWord* sendWord() const { return m_sendWord; }
    ShenQingPage* shenQingPage() const { return m_shenQingPage; }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    QAction* quitAction() const { return m_quitAction; }
    QMenu* trayMenu() const { return m_trayMenu; }
    TitleWidget* titleWidget() const { return m_titleWidget; }
    ToolWidget* toolWidget() const { return m_toolWidget; }

public Q_SLOTS:
    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void slotQuit();

protected:
    // Without a notification area a hidden window could never be reached again.
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    // Enter belongs to the field that has it: the dialog base would press a default button.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildWidgets();
    void createTrayIcon();
    void slotMinimise();

    QTabWidget* m_tabWidget = nullptr;
    MiaoluPage* m_miaoluPage = nullptr;
    DanUserLogin* m_userLogin = nullptr;
    CSendWord* m_sendWord = nullptr;
    ShenQingPage* m_shenQingPage = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QAction* m_quitAction = nullptr;
    QMenu* m_trayMenu = nullptr;
    TitleWidget* m_titleWidget = nullptr;
    ToolWidget* m_toolWidget = nullptr;
};
