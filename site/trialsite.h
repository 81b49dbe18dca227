#pragma once
// A local stand-in of the trial website, served on a loopback address only from the Qt
// event loop of the thread that owns it, so a test can host it in-process.
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <optional>

class QTcpServer;

namespace SiteHttp {
struct Request;
struct Response;
}

class TrialSite : public QObject
{
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Account {
        QString name;
        QString password;
        QString nickname;
        QString taobao;   // the Taobao account bound to it
    };

    struct Item {
        QString id;
        QString name;
        int category = 0;   // 1..10
        QString value;      // texts exactly as the item page shows them
        QString refund;
        QString copies;
        QString applicants; // may be empty
        QDateTime online;
        bool missingMarker = false;   // the page leaves out the refund marker
        // What the item page's share block gives as picture and link, when set; else the
        // site's own thumbnail and item addresses. Lets a test plant hostile addresses.
        QString thumbnailAddress;
        QString linkAddress;
    };

    // One request as it arrived, with the status it was answered with.
    struct Request {
        QByteArray method;
        QString path;
        QString query;
        QByteArray cookieHeader;
        Headers headers;
        QByteArray body;
        int status = 0;              // 0 for an answer the site lost (Fault::loseAnswer)
        QDateTime time;
        // Milliseconds since the site started: when the request was complete, and when its
        // answer began to go out (-1 until then, for one whose client left before, and for
        // one the site lost).
        qint64 receivedMs = -1;
        qint64 answeredMs = -1;
        // Requests under way at the site when this one arrived, itself included.
        int underWay = 0;
        quint64 serial = 0;
        QByteArray header(const QByteArray& name) const;
    };

    struct Login {
        QString username;
        QString password;
        QString type;
        QByteArray rawBody;
        qint64 contentLength = -1;   // the Content-Length header's value
        QByteArray contentType;
        QByteArray cookieHeader;
        bool wellFormed = false;     // the body was valid form data
        bool accepted = false;       // a session was started
        bool verificationAsked = false;   // the account matched; a verification page came instead of a session
        QString code;                // the field "code" (the picture code of setLoginCaptcha)
        bool captchaAsked = false;   // the code was missing or wrong; the form came back asking for it
        QDateTime time;
    };

    // One answer to the verification page, as it arrived.
    struct Verification {
        QString code;                // the field "code" (empty for the slider)
        QString slider;              // the field "slider" (the pressed button's value)
        QByteArray cookieHeader;
        bool passed = false;         // a session was started
        QDateTime time;
    };

    // What the site asks after the login form before it starts a session: nothing, a code
    // shown on the page typed into its field, or a button pressed ("slider").
    enum class VerifyStep { None, Code, Slider };

    struct Application {
        QString applyType;
        QString id;
        QString leaveMessage;
        QString taobao;
        QByteArray rawBody;
        qint64 contentLength = -1;   // the Content-Length header's value
        QByteArray contentType;
        QByteArray cookieHeader;
        QString account;             // of the session the cookie named; empty without one
        QDateTime time;
        bool wellFormed = false;
        bool accepted = false;
        QString message;             // the "Message" answered
    };

    // How an application without a valid session is answered: the JSON refusal, the login
    // page (its form posting to the not-logged-in address), a 302 to that address, or an
    // HTTP status (401, 403) with the site's error page.
    enum class NotLoggedIn { Json, LoginPage, Redirect, Status };

    enum class Route { LoginPage, LoginForm, List, Item, Apply, Thumbnail };

    // Every fault only shapes the bytes sent back; the request is handled and recorded as usual.
    struct Fault {
        int latencyMs = 0;           // answer after this delay
        bool neverComplete = false;  // headers and part of the body, then silence with the connection open
        bool truncateBody = false;   // headers promise the whole body, part follows, then the close
        int httpStatus = 0;          // this status with the site's error page as body
        bool nonJson = false;        // the site's error page (HTML) with status 200 instead of the body
        bool emptyBody = false;      // status 200 with no body
        bool zeroByte = false;       // a zero byte inserted into the body
        QString redirectTo;          // 302 to this address with a small body of its own (not at the address itself)
        bool endless = false;        // the body repeated for ever, no length announced, until the client leaves
        qint64 hugeBytes = 0;        // the body repeated up to this many bytes, length announced
        int gatewayStatus = 0;       // this status with a proxy's page (nginx) as body
        // The request is handled as usual, then the connection closes before a byte of the
        // answer: a client can't tell whether the site did what it asked.
        bool loseAnswer = false;
        // The pages of httpStatus, gatewayStatus and nonJson grow to at least this many bytes
        // with a long footer, as real error pages do (0: their usual size).
        qint64 bodyBytes = 0;
        // The fault hits every n-th request of its route only (1: every request); the count
        // starts when the fault is set.
        int every = 1;
        // The fault hits only the first n requests of its route (0: no limit), counted like every.
        int firstOnly = 0;
        bool isNone() const;
    };

    static constexpr int kDefaultItemCount = 360;
    static constexpr int kDefaultItemsPerPage = 20;
    static constexpr int kThumbnailSize = 60;
    static constexpr char kSessionCookie[] = "mlsid";
    static constexpr char kVerifyCookie[] = "mlverify";   // a login waiting for its verification
    static constexpr qint64 kDefaultHugeBytes = 200LL * 1024 * 1024;
    static constexpr qint64 kMaxPageBytes = 64LL * 1024 * 1024;   // of bodyBytes and setNotLoggedInPageBytes

    explicit TrialSite(quint64 seed = 1, QObject* parent = nullptr);
    ~TrialSite() override;

    // On an address of 127.0.0.0/8 only (false for any other): a second site on 127.0.0.2
    // is "another host" to a client, which keeps its cookies apart.
    bool listen(quint16 port = 0, const QHostAddress& address = QHostAddress(QHostAddress::LocalHost));
    bool isListening() const;
    quint16 port() const;
    QHostAddress address() const;    // the listening address; 127.0.0.1 when not listening
    // Stops listening and closes every open connection: the site went away.
    void close();

    QString rootUrl() const;         // http://ADDRESS:P/
    QString loginUrl() const;        // the same address: the login page and its form
    QString listTemplate() const;    // ...list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=1
    QString listUrl(int category, int sortKind, int direction, int page) const;
    QString itemUrl(const QString& id) const;
    QString thumbnailUrl(const QString& id) const;

    quint64 seed() const;
    QList<Account> accounts() const;
    std::optional<Account> account(const QString& name) const;

    void setItemsPerPage(int n);     // at least 1
    int itemsPerPage() const;
    void setItemCount(int n);        // regenerates the catalogue from the seed
    bool renameItem(const QString& id, const QString& name);   // false when there is no such item
    const QList<Item>& catalogue() const;
    std::optional<Item> item(const QString& id) const;
    // Replaces the catalogue's item of the same id (names, texts and addresses as given).
    bool replaceItem(const Item& item);
    // The order the list pages show: category 0 all, 1..10 one, anything else none;
    // sort kind 1 online time, 2 value, 3 copies, 4 applicants (other kinds read as 1);
    // direction 1 descending, 2 ascending (others read as 1); ties by id ascending.
    QList<Item> listed(int category, int sortKind, int direction) const;
    // The total the pager shows; 0 when nothing is listed (such a page has no pager).
    int pageCount(int category) const;
    QByteArray thumbnailPng(const QString& id) const;

    // The latest 20000 records of each kind, fewer when their bodies pass 64 MiB.
    QList<Request> requests() const;
    QList<Login> logins() const;
    QList<Verification> verifications() const;
    QList<Application> applications() const;
    void clearRecords();
    // The most requests under way at the same time since the start or the last clearRecords().
    int peakUnderWay() const;

    void setFault(Route route, const Fault& fault);
    Fault fault(Route route) const;
    void clearFaults();

    // Every answer, of any address, goes out this much later (on top of a latency fault).
    void setLatency(int ms);
    int latency() const;

    void setErrorPageMode(bool on);  // "/" answers the site's error page and logs nobody in
    bool errorPageMode() const;
    void setSessionExpiresAfter(int applications);   // 0 = never
    // Ends every session now, as a site whose sessions timed out: their cookies log in no more.
    void endSessions();
    int sessionExpiresAfter() const;
    void setNotLoggedInAnswer(NotLoggedIn answer);   // Json ("请先登录") unless set
    NotLoggedIn notLoggedInAnswer() const;
    // The words of the JSON refusal and of the login page's notice ("请先登录" unless set).
    void setNotLoggedInMessage(const QString& message);
    QString notLoggedInMessage() const;
    // Where the redirect points and the login page's form posts ("/" unless set); a real site
    // adds a return address: "/?ReturnUrl=%2FHome%2FApply".
    void setNotLoggedInAddress(const QString& address);
    QString notLoggedInAddress() const;
    // The status of NotLoggedIn::Status (401 unless set).
    void setNotLoggedInStatus(int status);
    int notLoggedInStatus() const;
    // The login page of NotLoggedIn::LoginPage grows to at least this many bytes with a long
    // footer, its login form staying near the top (0: its usual size).
    void setNotLoggedInPageBytes(qint64 bytes);
    qint64 notLoggedInPageBytes() const;
    // Item pages without a valid session answer 302 to the not-logged-in address with the
    // page as return address ("/?ReturnUrl=%2F123.html").
    void setItemPagesNeedLogin(bool on);
    bool itemPagesNeedLogin() const;
    // Every list page is answered with page 1 of its listing, as a cache that drops the page
    // number from its key.
    void setListIgnoresPage(bool on);
    bool listIgnoresPage() const;
    // Once a client has posted the login form, the form comes back with a picture code to
    // type (field "code", picture /verify.png, notice "请输入验证码") and the login address
    // shows it too; only a post with the account, its password and that code starts a
    // session. pendingCode() gives the code the page shows.
    void setLoginCaptcha(bool on);
    bool loginCaptcha() const;
    // Applications with a valid session numbered from..to (1-based, in the order they arrive;
    // to 0: every later one) are refused with this message ({"Result":false,...}). A site's
    // quota, a ban, a refusal of an item. from 0 clears it.
    void setRefusal(int from, int to, const QString& message);
    // Pages and JSON answers are sent in this charset and declare it ("gbk"); empty: UTF-8.
    void setCharset(const QByteArray& charset);
    QByteArray charset() const;
    // The pager shows this many pages (0: as many as there are).
    void setPagerTotal(int pages);
    int pagerTotal() const;
    // A page past the last shows the last page's items again instead of none.
    void setPastEndRepeatsLast(bool on);
    bool pastEndRepeatsLast() const;
    // Every list page after the first begins with the last n items of the page before, as
    // when new trials push the listing on while a run reads it.
    void setPageOverlap(int items);
    int pageOverlap() const;
    // Accepts at most this many logins; later ones get the login page with a notice. 0 = no limit.
    void setLoginLimit(int logins);
    int loginLimit() const;
    // After the login form, an account that matched gets a verification page (title "安全验证")
    // instead of a session, from its fromLogin-th matching login on (1: every one): the page
    // shows a code to type into its field "code" (Code), or a button "slider" to press
    // (Slider); the form posts to "/verify", and only a right answer starts the session (a
    // wrong code shows a new one). The login address shows that page to the waiting login.
    void setVerification(VerifyStep step, int fromLogin = 1);
    VerifyStep verification() const;
    int verificationFrom() const;
    // The code the page of a waiting login shows now; empty when none waits. For tests that
    // answer without reading the page.
    QString pendingCode() const;
    // Item pages in a redesigned layout that carries none of the old markers.
    void setNewItemLayout(bool on);
    bool newItemLayout() const;
    // This list page (1-based) shows the pager but no item; 0 = none.
    void setEmptyListPage(int page);
    int emptyListPage() const;
    // Ends every session and forgets every earlier application.
    void resetSessions();
    // How long a connection may wait for a complete request: a partial one is answered 408,
    // an idle keep-alive connection is closed. For connections accepted afterwards.
    void setIdleTimeout(int ms);
    // How long a request head may take to arrive once it has begun; 408 after that.
    // For connections accepted afterwards.
    void setHeadTimeout(int ms);
    int openConnections() const;
    // The most a streamed answer ever left waiting in a socket since the last call: what the
    // site holds of an endless body, whatever the client and the machine make of it.
    qint64 takePeakStreamBacklog();

    // Merges the site's addresses and the account into a settings file of the program; every
    // other line of the file stays. A file that can't be read whole is left as it is; why
    // not, in *why.
    bool writeSettingsFile(const QString& path, const Account& account, QString* why = nullptr) const;

    static QString routeName(Route route);
    static std::optional<Route> routeFromName(const QString& name);

signals:
    // Emitted when the answer is decided, before a latency fault lets it go.
    void requestHandled(const TrialSite::Request& request);
    void loginReceived(const TrialSite::Login& login);
    void applicationReceived(const TrialSite::Application& application);

private:
    struct Session {
        QString account;
        int applications = 0;
    };

    SiteHttp::Response respond(const SiteHttp::Request& request, int errorStatus);
    SiteHttp::Response route(const SiteHttp::Request& request, const QString& path, const QString& query,
                             std::optional<Route>& taken);
    SiteHttp::Response loginPage(const SiteHttp::Request& request);
    // The login form with a picture code, for the client whose waiting code token names
    // (a new one when empty); freshCode draws another code, else the page shows the one it had.
    SiteHttp::Response captchaLoginPage(QString token, const QString& notice, bool freshCode);
    SiteHttp::Response loginForm(const SiteHttp::Request& request);
    SiteHttp::Response logout(const SiteHttp::Request& request);
    SiteHttp::Response verifyPage(const QString& token, const QString& notice);
    SiteHttp::Response verify(const SiteHttp::Request& request);
    SiteHttp::Response startSession(const QString& account, SiteHttp::Response response);
    // The waiting verification (or, with captcha, picture code) the cookie names.
    QString pendingToken(const QByteArray& cookieHeader, bool captcha = false) const;
    QString drawCode(const QString& token);
    SiteHttp::Response listPage(const SiteHttp::Request& request, const QString& query);
    SiteHttp::Response itemPage(const SiteHttp::Request& request, const QString& id);
    SiteHttp::Response apply(const SiteHttp::Request& request);
    SiteHttp::Response thumbnail(const QString& id);
    void applyFault(const Fault& fault, SiteHttp::Response& response) const;
    void encodeInCharset(SiteHttp::Response& response) const;
    bool dropWaitingConnection();
    std::optional<Account> viewer(const SiteHttp::Request& request) const;
    QString sessionToken(const QByteArray& cookieHeader) const;
    QString newSessionToken();

    quint64 m_seed;
    QTcpServer* m_server;
    int m_connections = 0;
    qint64 m_peakStreamBacklog = 0;
    int m_idleMs = 60000;
    int m_headMs = 5000;
    int m_itemsPerPage = kDefaultItemsPerPage;
    QList<Item> m_catalogue;
    QHash<QString, qsizetype> m_index;
    mutable QHash<QString, QByteArray> m_thumbnails;
    QList<Account> m_accounts;
    QHash<QString, Session> m_sessions;
    struct Pending {
        QString account;
        QString code;
        bool captcha = false;   // a login form waiting for its picture code, not a verification
    };
    QHash<QString, Pending> m_pending;   // logins waiting for their verification or picture code, by token
    QString m_lastPending;               // the token whose code was drawn last
    bool m_loginCaptcha = false;
    bool m_itemPagesNeedLogin = false;
    bool m_listIgnoresPage = false;
    qint64 m_notLoggedInPageBytes = 0;
    VerifyStep m_verifyStep = VerifyStep::None;
    int m_verifyFrom = 1;
    int m_matchedLogins = 0;             // logins whose account and password matched
    quint64 m_sessionCounter = 0;
    QSet<QString> m_applied;   // account + '\n' + id
    QMap<Route, Fault> m_faults;
    bool m_errorPageMode = false;
    int m_latencyMs = 0;
    int m_underWay = 0;
    int m_peakUnderWay = 0;
    quint64 m_requestSerial = 0;
    QElapsedTimer m_clock;
    int m_sessionExpiresAfter = 0;
    NotLoggedIn m_notLoggedIn = NotLoggedIn::Json;
    QString m_notLoggedInMessage = QStringLiteral("请先登录");
    QString m_notLoggedInAddress = QStringLiteral("/");
    int m_notLoggedInStatus = 401;
    int m_refuseFrom = 0;
    int m_refuseTo = 0;
    QString m_refusal;
    int m_sessionApplications = 0;   // applications with a valid session, for the refusal
    QByteArray m_charset;
    int m_pagerTotal = 0;
    bool m_pastEndRepeatsLast = false;
    int m_pageOverlap = 0;
    QMap<Route, quint64> m_faultHits;   // requests of a route since its fault was set
    int m_loginLimit = 0;
    int m_acceptedLogins = 0;
    bool m_newItemLayout = false;
    int m_emptyListPage = 0;
    QList<Request> m_requests;
    QList<Login> m_logins;
    QList<Verification> m_verifications;
    QList<Application> m_applications;
    qint64 m_recordBytes[4] = {0, 0, 0, 0};
};

Q_DECLARE_METATYPE(TrialSite::Request)
Q_DECLARE_METATYPE(TrialSite::Login)
Q_DECLARE_METATYPE(TrialSite::Verification)
Q_DECLARE_METATYPE(TrialSite::Application)
