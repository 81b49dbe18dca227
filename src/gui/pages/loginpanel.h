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

Q_SIGNALS:
    void loggedIn();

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
