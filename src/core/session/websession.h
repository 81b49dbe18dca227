#pragma once
#include "core/net/siteanswer.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QTimer>
#include <functional>
#include <memory>

class QDeadlineTimer;
class QNetworkAccessManager;
class QNetworkReply;
class QWebEngineProfile;
class QWebEnginePage;
class SessionCookieJar;
class SubresourceFilter;

// The web session with the site: a browser page that is never shown, on its own off-the-record
// profile and one network manager whose cookies are kept equal to the view's. Logs in
// at construction and tells the outcome from the page the view shows.
class WebSession : public QObject
{
    Q_OBJECT
public:
    // taobao: the Taobao account bound to the site account; every application carries it.
    WebSession(QObject* parent, QString user, QString passwd, QString taobao);
    ~WebSession() override;

    // The accounts this session logged in with: whatever the panel's fields or the saved
    // settings say later, the session's applications are made, recorded and counted for these.
    QString account() const { return m_user; }
    QString taobaoAccount() const { return m_taobao; }

    // Reads an item's page through the session (bounded). The page is fetched once, by the
    // session's manager, whose cookies are the view's; its text is the body decoded by its
    // charset. Only when readable() refuses that text (a page that builds itself by script)
    // is it shown to the hidden view, without fetching it again, and the view's HTML taken.
    // Without readable the view always gets it. cut: nothing usable came in time.
    SiteAnswer loadItemPage(const QString& itemUrl, const std::function<bool(const QString&)>& readable = {});
    // Posts the application for one item, with the leave-message phrase the run drew, through
    // the session and waits for the answer (bounded).
    SiteAnswer applyItem(const QString& itemId, const QString& phrase);

    // Whether the site still takes this session as logged in: the login address is loaded
    // through the session and its page looked at for the logged-in markers, as after "登录".
    enum class LoginCheck { LoggedIn, LoggedOut, Unknown };
    LoginCheck checkLogin();
    // Posts the login form once more with this session's account and waits (bounded) for
    // the page to judge it, as the first login; the login panel follows the signals.
    bool loginAgain();
    // The session is gone for good: tells whoever shows the login state.
    void reportLoginLost();

    // Keeps a session while a run uses it: a session let go in the meantime (the user logged
    // in anew) goes only once its last hold does.
    class Hold
    {
    public:
        explicit Hold(WebSession* session);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        WebSession* get() const { return m_session.data(); }

    private:
        QPointer<WebSession> m_session;
    };

    // An address on the site: path resolved against the root, with or without its trailing "/".
    static QUrl siteUrl(const QString& rootUrl, const QString& path);

    // Lets go of this session; deleted once no call of it is waiting.
    void retire();

    // The login of this session succeeded (and no failure was decided before).
    bool isLoggedIn() const { return m_loginState == LoginState::LoggedIn; }
    // The login failed because no outcome came within the login limit.
    bool loginTimedOut() const { return m_loginTimedOut; }
    // Why the last login of this session failed.
    enum class LoginFailure {
        None,
        Refused,     // the site's page came without the logged-in markers: account or password
        ErrorPage,   // the site showed its error page
        NoAnswer,    // no outcome within the login limit
        Network,     // the login page could not be loaded: no connection, a broken one
        Lost,        // a run found the session gone and could not log in again
    };
    LoginFailure loginFailure() const { return m_loginFailure; }

    QNetworkAccessManager* manager() const { return m_manager; }

Q_SIGNALS:
    void loginSucceeded();
    // Once per login attempt, when it has failed: a page without the logged-in markers,
    // a failed load, or no outcome within the login limit; and when a run finds the
    // session lost for good.
    void loginFailed();
    // The hidden view finished a load (ok false: it failed) and its page has been checked.
    void pageChecked(bool ok);

public Q_SLOTS:
    void onPageLoaded(bool isfinish);

private:
    QString showInView(const QByteArray& body, const QByteArray& contentType, const QUrl& url, const QDeadlineTimer& deadline);
    void released();
    void sendLogin();
    void startEngine();
    void loginReplyFinished(QNetworkReply* reply);
    void judgePage(const QString& html);
    void failLogin(LoginFailure why);

    enum class LoginState { Pending, LoggedIn, Failed };

    std::unique_ptr<SubresourceFilter> m_filter;     // must outlive the profile
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    QNetworkAccessManager* m_manager = nullptr;       // owned by this object
    QNetworkAccessManager* m_applyManager = nullptr;  // the same manager, taken again per application
    SessionCookieJar* m_jar = nullptr;
    QString m_user;
    QString m_passwd;
    QString m_taobao;
    int m_busy = 0;
    bool m_retired = false;
    LoginState m_loginState = LoginState::Pending;
    bool m_loginTimedOut = false;
    LoginFailure m_loginFailure = LoginFailure::None;
    QTimer m_loginDeadline;
};
