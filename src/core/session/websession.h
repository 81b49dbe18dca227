#pragma once
#include "core/judges/loginpage.h"
#include "core/net/siteanswer.h"

#include <QList>
#include <QNetworkCookie>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

class QDeadlineTimer;
class QNetworkAccessManager;
class EnginePage;
class SessionCookieJar;

// The site's two addresses a session needs: the login page (its form posts there too) and
// the root that item pages and the application address are resolved against.
struct SiteAddresses
{
    QString loginUrl;
    QString rootUrl;
};

// The web session with the site: one network manager with its cookies, and a browser page
// on an off-the-record profile of its own whose cookies are kept equal to the manager's,
// started only for a page that needs it. Logs in at construction (the login form, a kept
// session's cookies, or a person on the page) and tells the outcome from the site's own
// page. Every request is started here and answered in a slot; nothing waits.
class WebSession : public QObject
{
    Q_OBJECT
public:
    // Posts the login form. taobao: the Taobao account bound to the site account; every
    // application carries it.
    WebSession(QObject* parent, SiteAddresses site, QString user, QString passwd, QString taobao);
    // Takes up the cookies of a session kept from an earlier login: the site's logged-in
    // page decides (checkLogin), through the network manager alone when that page shows its
    // markers, so no browser engine starts for it. No login form is posted. passwd, when
    // known, is what loginAgain() may post later.
    static WebSession* resume(QObject* parent, SiteAddresses site, QString user, QString passwd, QString taobao,
                              const QList<QNetworkCookie>& cookies);
    // Posts nothing: the login is left to a person on the site's own page (handOff()).
    static WebSession* byHand(QObject* parent, SiteAddresses site, QString user, QString taobao);
    ~WebSession() override;

    // The account this session is logged in with (after a login by a person: the one the
    // site's page names) and the Taobao account its applications carry. Whatever the panel's
    // fields or the saved settings say later, the session's applications are made, recorded
    // and counted for these.
    QString account() const { return m_user; }
    QString taobaoAccount() const { return m_taobao; }
    const SiteAddresses& site() const { return m_site; }

    using Done = std::function<void(const SiteAnswer&)>;
    // Lets go of a request under way: its answer is never delivered.
    using Abandon = std::function<void()>;

    // Reads a page of the site through the session (bounded in time and size, redirects
    // followed on the same site only). The page is fetched once; only when readable refuses
    // its HTML (a page that builds itself by script) is it shown to the engine, without
    // fetching it again, and the engine's HTML taken. done runs on context's thread unless
    // context goes first.
    Abandon readPage(const QString& url, const std::function<bool(const QString&)>& readable, QObject* context, Done done);
    // Posts the application for one item with the phrase the run drew. It is sent once on
    // the wire at most: an answer that never came is told as such, never sent again.
    Abandon apply(const QString& itemId, const QString& phrase, QObject* context, Done done);
    // Whether the site still takes this session as logged in: its page at the login address,
    // looked at for the logged-in markers as after "登录".
    Abandon checkLogin(QObject* context, std::function<void(LoginPage::Check)> done);
    // Posts the login form once more with this session's account; renewed() or
    // renewalFailed() follows. False at once, with nothing posted, for a session whose
    // password is not known.
    bool loginAgain();
    // The session is gone for good (lost()).
    void reportLost();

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

    // Lets go of this session (retired()); deleted once no hold of it is left.
    void retire();
    bool isRetired() const { return m_retired; }

    // The login of this session succeeded (and no failure was decided since).
    bool isLoggedIn() const { return m_loginState == LoginState::LoggedIn; }
    // The login failed because no outcome came within the login limit.
    bool loginTimedOut() const { return m_loginTimedOut; }

    // Why the last login of this session failed.
    enum class Failure {
        None,
        Rejected,       // the page after the form still shows the login form (a wrong password, a notice)
        ErrorPage,      // the site's error page
        NeedsPerson,    // a page of its own: a code, a slider, a verification no program should answer
        NoAnswer,       // nothing decided within the login limit
        Unreachable,    // the site did not answer at all (refused, no answer): failureDetail() says how
        LoadFailed,     // the engine could not show the page (its library, a failed load, its memory)
        Expired,        // a kept session the site no longer takes as logged in
        HandOffClosed,  // the person closed the page before the login was done
    };
    Failure failure() const { return m_failure; }
    // The transport's or the engine's words of the failure ("no answer", "too much memory", ...).
    QString failureDetail() const { return m_failureDetail; }
    // A run found the session gone for good (reportLost).
    bool isLost() const { return m_lost; }
    bool knowsPassword() const { return !m_passwd.isEmpty(); }
    // A kept session's check is under way.
    bool isResuming() const;

    // Hands the session's own page (same profile, same cookies) to a person, at the point
    // the site stopped, or at the login address when it never loaded one: pictures and
    // style sheets load now, there is no time limit, and the page is watched until it shows
    // the logged-in markers (loggedIn). The page stays the session's. Returns the engine's
    // page for a view (a QWebEnginePage), null when the engine can't be loaded.
    QObject* handOff();
    // The person gave up: a login still undecided fails (HandOffClosed); the page stops.
    void endHandOff();
    bool isHandedOff() const { return m_handedOff; }

    // The cookies the session holds now, of every site.
    QList<QNetworkCookie> cookies() const;

    QNetworkAccessManager* manager() const { return m_manager; }

Q_SIGNALS:
    // This session's own login (the form, a kept session, a person on its page) succeeded.
    void loggedIn();
    // That login failed; failure() says why. Once per attempt.
    void loginFailed();
    // Logging in again (loginAgain) succeeded.
    void renewed();
    // Logging in again failed; failure() says why.
    void renewalFailed();
    // A run found the session gone for good.
    void lost();
    // The session's cookies changed (the site set, renewed or removed one).
    void cookiesChanged();
    // The page goes with the session in a moment: whoever shows it lets it go now.
    void pageClosing();
    // The session was let go: whoever keeps it for the next start stops now.
    void retired();

private:
    enum class Start { Password, Kept, ByHand };
    WebSession(QObject* parent, SiteAddresses site, QString user, QString passwd, QString taobao, Start start);
    void resumeKept();
    void watchHandOff();
    void setShownToPerson(bool shown);
    void released();
    void sendLogin();
    void fetchLoggedInPage();
    // False when the engine's library can't be loaded.
    bool startEngine();
    void engineLoadFinished(int load, bool ok);
    void judgePage(const QString& html);
    void succeed(const QString& namedAccount);
    void failLogin(Failure why, const QString& detail = QString());
    // Shows a fetched answer in the engine and hands on its HTML (bounded by deadline and
    // by the renderer's memory).
    void render(const SiteAnswer& answer, const QDeadlineTimer& deadline, QObject* context, Done done);
    void endRender(SiteAnswer::Transport why, const QString& detail);
    void watchMemory();

    // Resuming: a kept session's check is under way; pages the engine loads meanwhile decide nothing.
    enum class LoginState { Pending, Resuming, LoggedIn, Failed };

    struct Render
    {
        int load = 0;
        SiteAnswer answer;
        QPointer<QObject> context;
        Done done;
        QTimer deadline;
        int serial = 0;
    };

    SiteAddresses m_site;
    std::unique_ptr<EnginePage> m_page;               // once the engine is needed
    QNetworkAccessManager* m_manager = nullptr;       // owned by this object
    SessionCookieJar* m_jar = nullptr;
    QString m_user;
    QString m_passwd;
    QString m_taobao;
    int m_busy = 0;
    bool m_retired = false;
    LoginState m_loginState = LoginState::Pending;
    bool m_renewing = false;       // the attempt under way is loginAgain()
    bool m_loginTimedOut = false;
    Failure m_failure = Failure::None;
    QString m_failureDetail;
    bool m_lost = false;
    bool m_handedOff = false;
    bool m_byHand = false;
    int m_loginLoad = 0;           // the engine's load of the login address
    std::unique_ptr<Render> m_render;
    int m_renderSerial = 0;
    QList<QNetworkCookie> m_kept;
    QTimer m_loginDeadline;
    QTimer m_handOffWatch;
    QTimer m_memoryWatch;
};
