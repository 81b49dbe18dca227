#pragma once
#include <QPointer>
#include <QWidget>

class CPostWeb;
class QLabel;
class QLineEdit;
class QPushButton;

// Single-account login panel at the top of the right-hand column.
class DanUserLogin : public QWidget
{
    Q_OBJECT
public:
    explicit DanUserLogin(QWidget* parent = nullptr);

Q_SIGNALS:
    void SigLoginSucess();

public Q_SLOTS:
    void slotLogin();
    void slotLoginSucess();
    void slotLoginFail();

private:
    void letGo(CPostWeb* session);

    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_tbUserEdit = nullptr;
    QLineEdit* m_passwdEdit = nullptr;
    QPushButton* m_loginButton = nullptr;
    QLabel* m_stateLabel = nullptr;
    // The login in progress; ms_postWeb keeps the session of the last successful one.
    QPointer<CPostWeb> m_pending;
};
