#pragma once
#include <QPointer>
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

    // Logs in with the account saved in the settings, as if typed and 登录 pressed (the daily
    // run); false when no account with its password is saved.
    bool loginWithSavedAccount();

Q_SIGNALS:
    void loggedIn();
    // The login just asked for did not succeed.
    void loginFailed();

public Q_SLOTS:
    void login();
    void onLoginSucceeded();
    void onLoginFailed();

private:
    void letGo(WebSession* session);

    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_taobaoUserEdit = nullptr;
    QLineEdit* m_passwdEdit = nullptr;
    QPushButton* m_loginButton = nullptr;
    QLabel* m_stateLabel = nullptr;
    // The login in progress; ms_webSession keeps the session of the last successful one.
    QPointer<WebSession> m_pending;
};
