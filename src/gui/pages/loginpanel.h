#pragma once
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class WebSession;
class QLabel;
class QLineEdit;
class QPushButton;

// Single-account login panel at the top of the right-hand column.
class LoginPanel : public QWidget
{
    Q_OBJECT
public:
    explicit LoginPanel(QWidget* parent = nullptr);

Q_SIGNALS:
    void loggedIn();

public Q_SLOTS:
    void login();
    void onLoginSucceeded();
    void onLoginFailed();
    // Gives up the login under way; the working session, if any, stays in use.
    void cancelLogin();

private:
    void letGo(WebSession* session);
    // The state after an attempt ended without a new session: its outcome, and the account
    // still logged in (an earlier session that still works), if any.
    void showAfterAttempt(const QString& outcome);
    // A login undecided for a while says so, counts down to its limit and offers a cancel.
    void tickLogin();
    void endLoginWait();

    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_taobaoUserEdit = nullptr;
    QLineEdit* m_passwdEdit = nullptr;
    QPushButton* m_loginButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_stateLabel = nullptr;
    QTimer m_loginClock;
    QDeadlineTimer m_loginDeadline;   // the attempt's login limit, from the press
    int m_loginShown = -1;
    // The login in progress; ms_webSession keeps the session of the last successful one.
    QPointer<WebSession> m_pending;
};
