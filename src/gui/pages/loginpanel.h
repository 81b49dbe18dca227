#pragma once
#include "core/session/websession.h"
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "gui/pages/handoffwindow.h"

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class SessionSlot;
class Settings;

// Single-account login panel at the top of the right-hand column.
class LoginPanel : public QWidget
{
    Q_OBJECT
public:
    LoginPanel(Settings& settings, SessionSlot& sessions, QWidget* parent = nullptr);

    // Whether a run is under way (the session may not be let go meanwhile).
    void setRunActive(std::function<bool()> runActive) { m_runActive = std::move(runActive); }

    // Takes up the session kept from an earlier start (the saved account's, else the one
    // kept last for the site), if there is one: the site's logged-in page decides; an
    // expired one falls back to the password, then to the hand-off.
    void resumeKeptSession();
    // The hand-off window while a person finishes a login, else null.
    HandOffWindow* handOffWindow() const { return m_handOff; }
    // Why the panel is not logged in, in the user's words; empty when it is.
    QString reason() const;
    // How the last login that ended without a session failed (None: none did, or it was
    // given up by hand).
    WebSession::Failure lastFailure() const { return m_lastFailure; }

    // Logs in with the account saved in the settings, as if typed and 登录 pressed (the daily
    // run); false when no account with its password is saved. Without a site address it
    // fails at once (loginFailed, the reason says so) and opens no dialog.
    bool loginWithSavedAccount();
    // A login (typed, kept or by hand) is under way: its outcome follows as a signal.
    bool loginPending() const { return m_pending; }

Q_SIGNALS:
    void loggedIn();
    // The user logged out (退出登录): no session is kept or in use any more.
    void loggedOut();
    // The login just asked for did not succeed.
    void loginFailed();
    // 登录 was pressed while the settings give no site address: nothing was started.
    void siteMissing();
    // The session in use could not be kept for the next start (a full disk, no key): once
    // until it is kept again.
    void keptSessionNotSaved(const QString& why);

public Q_SLOTS:
    void login();
    void onLoginSucceeded();
    void onLoginFailed();
    // "在浏览器中登录": the site's own page, for the person to log in on.
    void loginInBrowser();
    // "手动登录": the page of the login that stopped, handed to the person.
    void finishByHand();
    // "退出登录": lets the session go and forgets the kept one.
    void logout();
    // Gives up the login under way; the working session, if any, stays in use.
    void cancelLogin();

protected:

private:
    enum class Kind { Password, Kept, ByHand };
    // False (and the reason shown) when no site address is given.
    bool siteGiven();
    SiteAddresses siteAddresses() const;
    WebSession* current() const;
    void letGo(WebSession* session);
    void startPending(WebSession* session, Kind kind);
    void startPasswordLogin(const QString& user, const QString& passwd, const QString& taobao);
    void openHandOff(WebSession* session);
    void offerHandOff(WebSession* session);
    void withdrawOffer();
    void showState(const char* state, const QString& reason);
    void syncButtons();
    // A login undecided for a while says so, counts down to its limit and offers a cancel.
    void tickLogin();
    void endLoginWait();
    QString keptFolder() const;

    QLineEdit* m_userEdit = nullptr;
    QLineEdit* m_taobaoUserEdit = nullptr;
    QLineEdit* m_passwdEdit = nullptr;
    QPushButton* m_loginButton = nullptr;
    QLabel* m_stateLabel = nullptr;
    QPushButton* m_browserButton = nullptr;
    QPushButton* m_handOffButton = nullptr;
    QPushButton* m_logoutButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QTimer m_loginClock;
    QDeadlineTimer m_loginDeadline;   // the attempt's login limit, from the press
    int m_loginShown = -1;
    QLabel* m_reasonLabel = nullptr;   // wraps: the whole reason
    QString m_reason;
    Settings& m_settings;
    // Holds the session of the last successful login.
    SessionSlot& m_sessions;
    std::function<bool()> m_runActive;
    // The login in progress.
    QPointer<WebSession> m_pending;
    Kind m_pendingKind = Kind::Password;
    WebSession::Failure m_lastFailure = WebSession::Failure::None;
    // The password to fall back on when a kept session turns out expired.
    QString m_fallbackPasswd;
    // A login that stopped where a person can finish it ("手动登录"), kept with its page.
    QPointer<WebSession> m_offered;
    QPointer<HandOffWindow> m_handOff;
};
