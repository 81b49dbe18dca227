#pragma once
#include "core/net/siteanswer.h"

#include <QList>
#include <QNetworkCookie>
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
class EnginePage;
class SessionCookieJar;

// The web session with the site: a browser page, on its own off-the-record profile, and one
// network manager whose cookies are kept equal to the page's. Logs in at construction (the
// login form, a kept session's cookies, or a person on the page) and tells the outcome from
// the page the site shows. The page is shown to nobody but a person finishing the login.
class WebSession : public QObject
{
    Q_OBJECT
public:
    // Posts the login form. taobao: the Taobao account bound to the site account; every
    // application carries it.
    WebSession(QObject* parent, QString user, QString passwd, QString taobao);
    // Takes up the cookies of a session kept from an earlier login: the site's logged-in
    // page decides (checkLogin), through the network manager alone when that page shows its
    // markers, so no browser engine starts for it. No login form is posted. passwd, when
    // known, is what loginAgain() may post later.
    static WebSession* resume(QObject* parent, QString user, QString passwd, QString taobao,
                              const QList<QNetworkCookie>& cookies);
    // Posts nothing: the login is left to a person on the site's own page (handOff()).
    static WebSession* byHand(QObject* parent, QString user, QString taobao);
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
    // the page to judge it, as the first login; the login panel follows the signals. False
    // at once, with nothing posted, for a session whose password is not known.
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
    enum class Failure {
        None,
        Rejected,       // the page after the form still shows the login form (a wrong password, a notice)
        ErrorPage,      // the site's error page
        NeedsPerson,    // a page of its own: a code, a slider, a verification no program should answer
        NoAnswer,       // nothing decided within the limit
        LoadFailed,     // the page did not load
        Expired,        // a kept session the site no longer takes as logged in
        HandOffClosed,  // the person closed the page before the login was done
    };
    Failure failure() const { return m_failure; }
    // A run found the session gone for good (reportLoginLost).
    bool isLost() const { return m_lost; }
    bool knowsPassword() const { return !m_passwd.isEmpty(); }
    // A kept session's check is under way.
    bool isResuming() const;

    // Hands the session's own page (same profile, same cookies) to a person, at the point
    // the site stopped, or at the login address when it never loaded one: pictures and
    // style sheets load now, there is no time limit, and the page is watched until it shows
    // the logged-in markers (loginSucceeded). The page stays the session's. Returns the
    // engine's page for a view (a QWebEnginePage), null when the engine can't be loaded.
    QObject* handOff();
    // The person gave up: a login still undecided fails (HandOffClosed); the page stops.
    void endHandOff();
    bool isHandedOff() const { return m_handedOff; }

    // The cookies the session holds now, of every site.
    QList<QNetworkCookie> cookies() const;

    QNetworkAccessManager* manager() const { return m_manager; }

Q_SIGNALS:
    void loginSucceeded();
    // Once per login attempt, when it has failed: a page without the logged-in markers,
    // a failed load, or no outcome within the login limit; and when a run finds the
    // session lost for good.
    void loginFailed();
    // The hidden view finished a load (ok false: it failed) and its page has been checked.
    void pageChecked(bool ok);
    // The session's cookies changed (the site set, renewed or removed one).
    void cookiesChanged();
    // The page goes with the session in a moment: whoever shows it lets it go now.
    void pageClosing();

public Q_SLOTS:
    void onPageLoaded(bool isfinish);

private:
    enum class Start { Password, Kept, ByHand };
    WebSession(QObject* parent, QString user, QString passwd, QString taobao, Start start);
    void resumeKept();
    void watchHandOff();
    void setShownToPerson(bool shown);
    QString showInView(const QByteArray& body, const QByteArray& contentType, const QUrl& url, const QDeadlineTimer& deadline);
    void released();
    void sendLogin();
    // False when the engine's library can't be loaded.
    bool startEngine();
    void loginReplyFinished(QNetworkReply* reply);
    void fetchLoggedInPage();
    void judgePage(const QString& html);
    void failLogin(Failure why);

    // Resuming: a kept session's check is under way; pages the view loads meanwhile decide nothing.
    enum class LoginState { Pending, Resuming, LoggedIn, Failed };

    std::unique_ptr<EnginePage> m_page;               // once the engine is needed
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
    Failure m_failure = Failure::None;
    bool m_lost = false;
    bool m_handedOff = false;
    QList<QNetworkCookie> m_kept;
    QTimer m_loginDeadline;
    QTimer m_handOffWatch;
};
