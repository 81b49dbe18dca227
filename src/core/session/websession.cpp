#include "core/session/websession.h"
#include "core/base/defaults.h"
#include "core/base/globals.h"
#include "core/net/netlimits.h"
#include "core/session/enginepage.h"
#include "core/session/sessioncookiejar.h"
#include "core/text/charset.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>

namespace {
const char kMarkerNickname[] = "lass=\"top-nickname\" ti";
const char kMarkerRanking[] = "试用排行榜</a>";
const char kMarkerErrorPage[] = "程序出错了";
// setContent() hands the page over as a data address, which the engine refuses past 2 MB.
constexpr qsizetype kViewContentMaxBytes = 2 * 1000 * 1000;

bool showsMarkers(const QString& html)
{
    return html.contains(QLatin1String(kMarkerNickname)) && html.contains(QString::fromUtf8(kMarkerRanking));
}

// What a page without the logged-in markers says of a login: the site's error page, its
// login form once more (a password field: the account refused, or a notice), or a page of
// its own that wants something only a person can give.
WebSession::Failure withoutMarkers(const QString& html)
{
    static const QRegularExpression passwordField(QStringLiteral("<input[^>]*type\\s*=\\s*[\"']?password"),
                                                  QRegularExpression::CaseInsensitiveOption);
    if (html.contains(QString::fromUtf8(kMarkerErrorPage)))
        return WebSession::Failure::ErrorPage;
    if (passwordField.match(html).hasMatch())
        return WebSession::Failure::Rejected;
    return WebSession::Failure::NeedsPerson;
}

// Form encoding of one value: UTF-8, percent-encoded except the unreserved characters.
QByteArray formValue(const QString& value)
{
    return value.toUtf8().toPercentEncoding();
}

// Counts nested waits, and deletes a retired session once the last one has returned.
class BusyScope
{
public:
    BusyScope(int& busy, WebSession* owner, const bool& retired)
        : m_busy(busy), m_owner(owner), m_retired(retired) { ++m_busy; }
    ~BusyScope()
    {
        if (--m_busy == 0 && m_retired)
            m_owner->deleteLater();
    }

private:
    int& m_busy;
    WebSession* m_owner;
    const bool& m_retired;
};
}

WebSession::WebSession(QObject* parent, QString user, QString passwd, QString taobao)
    : WebSession(parent, std::move(user), std::move(passwd), std::move(taobao), Start::Password)
{
}

WebSession* WebSession::resume(QObject* parent, QString user, QString passwd, QString taobao,
                               const QList<QNetworkCookie>& cookies)
{
    auto* session = new WebSession(parent, std::move(user), std::move(passwd), std::move(taobao), Start::Kept);
    session->m_kept = cookies;
    return session;
}

WebSession* WebSession::byHand(QObject* parent, QString user, QString taobao)
{
    return new WebSession(parent, std::move(user), QString(), std::move(taobao), Start::ByHand);
}

WebSession::WebSession(QObject* parent, QString user, QString passwd, QString taobao, Start start)
    : QObject(parent)
    , m_user(std::move(user))
    , m_passwd(std::move(passwd))
    , m_taobao(std::move(taobao))
{
    m_manager = new QNetworkAccessManager(this);
    // The jar reaches the engine's cookie store once the engine runs; what it holds by then
    // is handed over before the page loads anything.
    m_jar = new SessionCookieJar(this);
    m_manager->setCookieJar(m_jar);
    m_jar->setParent(this);
    connect(m_jar, &SessionCookieJar::changed, this, &WebSession::cookiesChanged);
    m_loginDeadline.setSingleShot(true);
    connect(&m_loginDeadline, &QTimer::timeout, this, [this] {
        if (m_loginState != LoginState::Pending || m_handedOff)
            return;
        qDebug() << "login_no_answer" << NetLimits::current().loginMs;
        m_loginTimedOut = true;
        failLogin(Failure::NoAnswer);
        if (m_page)
            m_page->stop();
    });
    m_handOffWatch.setInterval(1000);
    connect(&m_handOffWatch, &QTimer::timeout, this, &WebSession::watchHandOff);
    switch (start) {
    case Start::Password:
        m_loginDeadline.start(NetLimits::current().loginMs);
        sendLogin();
        break;
    case Start::Kept:
        // From the event loop: whoever made the session connects to its signals first.
        m_loginState = LoginState::Resuming;
        QTimer::singleShot(0, this, &WebSession::resumeKept);
        break;
    case Start::ByHand:
        break;
    }
}

void WebSession::resumeKept()
{
    if (m_retired || m_loginState != LoginState::Resuming)
        return;
    m_jar->restore(m_kept, QUrl(ms_loginUrl));
    m_kept.clear();
    const LoginCheck check = checkLogin();
    if (m_loginState != LoginState::Resuming)
        return;   // handed to a person meanwhile
    qDebug() << "kept_session" << int(check);
    switch (check) {
    case LoginCheck::LoggedIn:
        m_loginState = LoginState::LoggedIn;
        Q_EMIT loginSucceeded();
        return;
    case LoginCheck::LoggedOut:
        m_loginState = LoginState::Pending;
        failLogin(Failure::Expired);
        return;
    case LoginCheck::Unknown:
        m_loginState = LoginState::Pending;
        failLogin(Failure::NoAnswer);
        return;
    }
}

bool WebSession::startEngine()
{
    if (m_page)
        return true;
    qDebug() << "browser_engine_start";
    m_page = EnginePage::create(m_jar);
    if (!m_page)
        return false;
    static bool releaseRegistered = false;
    if (!releaseRegistered) {
        // Sessions must go before the engine shuts down with the application.
        qAddPostRoutine([] { delete ms_webSession; ms_webSession = nullptr; });
        releaseRegistered = true;
    }
    connect(m_page.get(), &EnginePage::loadFinished, this, &WebSession::onPageLoaded);
    return true;
}

WebSession::~WebSession()
{
    if (m_page)
        Q_EMIT pageClosing();
    m_page.reset();
}

WebSession::Hold::Hold(WebSession* session)
    : m_session(session)
{
    if (m_session)
        ++m_session->m_busy;
}

WebSession::Hold::~Hold()
{
    if (m_session)
        m_session->released();
}

void WebSession::released()
{
    if (--m_busy == 0 && m_retired)
        deleteLater();
}

void WebSession::retire()
{
    // Whoever still waits on this session (a run logging in again) hears its outcome; those
    // that let it go cut their own connections.
    m_retired = true;
    if (m_busy == 0)
        deleteLater();
}

void WebSession::sendLogin()
{
    QNetworkRequest request{QUrl(ms_loginUrl)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    request.setRawHeader("Connection", "Keep-Alive");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray body = "username=" + formValue(m_user) + "&password=" + formValue(m_passwd) + "&type=1";
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    QNetworkReply* reply = m_manager->post(request, body);
    NetLimits::bound(reply, NetLimits::current().loginReplyMs, NetLimits::current().loginReplyMaxBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { loginReplyFinished(reply); });
}

void WebSession::loginReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    // The reply's body decides nothing and its cookies came with its headers: one cut at its
    // cap or deadline after them still leaves the page to judge. Without even its headers the
    // site has not answered; the login limit decides.
    if (NetLimits::wasCut(reply)) {
        qDebug() << "login reply cut off";
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
    }
    fetchLoggedInPage();
}

void WebSession::fetchLoggedInPage()
{
    // The site's own page at the login address decides, fetched only now so the site already
    // knows the login. HTML that shows the markers as it comes is the answer, and no engine
    // starts (its start holds this thread for a tenth of a second or more); any other page is
    // judged as the engine shows it: one that builds itself by script, a refusal, or a
    // verification a person can finish.
    // Held by the connection below, which goes with the reply.
    const auto body = std::make_shared<QByteArray>();
    QNetworkReply* reply = m_manager->get(QNetworkRequest(QUrl(ms_loginUrl)));
    const NetLimits::Limits& limits = NetLimits::current();
    NetLimits::bound(reply, limits.itemPageLoadMs, limits.pageMaxBytes, body.get());
    connect(reply, &QNetworkReply::finished, this, [this, reply, body] {
        reply->deleteLater();
        if (m_loginState != LoginState::Pending || m_handedOff)
            return;   // decided meanwhile: the login limit, a cancel, a person
        const SiteAnswer head = answerHead(reply);
        if (!head.cut && head.httpStatus < 400 && Charset::decodesCleanly(*body, head.contentType)) {
            const QString html = Charset::decode(*body, head.contentType);
            if (showsMarkers(html)) {
                qDebug() << "login_page_markers";
                judgePage(html);
                return;
            }
        }
        if (!startEngine()) {
            failLogin(Failure::LoadFailed);
            return;
        }
        m_page->load(QUrl(ms_loginUrl));
    });
}

void WebSession::onPageLoaded(bool isfinish)
{
    if (!isfinish) {
        // A person may load again; a load the program made has failed the login.
        if (m_loginState == LoginState::Pending && !m_handedOff)
            failLogin(Failure::LoadFailed);
        Q_EMIT pageChecked(false);
        return;
    }
    QPointer<WebSession> self(this);
    m_page->toHtml([self](const QString& html) {
        if (!self)
            return;
        self->judgePage(html);
        Q_EMIT self->pageChecked(true);
    });
}

void WebSession::judgePage(const QString& html)
{
    const bool markers = showsMarkers(html);
    switch (m_loginState) {
    case LoginState::Pending:
        if (markers) {
            m_loginState = LoginState::LoggedIn;
            m_failure = Failure::None;
            m_loginDeadline.stop();
            if (m_handedOff) {
                qDebug() << "login_by_hand";
                setShownToPerson(false);
            }
            Q_EMIT loginSucceeded();
            return;
        }
        // A person goes on through the site's pages until the markers show.
        if (m_handedOff)
            return;
        // The first page after the login form decides: logged in, or failed, and why.
        {
            const Failure why = withoutMarkers(html);
            qDebug() << "login_page_without_markers" << int(why);
            failLogin(why);
        }
        return;
    case LoginState::LoggedIn:
        // A later page that still shows the login confirms it; one without changes nothing.
        if (markers)
            Q_EMIT loginSucceeded();
        return;
    case LoginState::Resuming:
    case LoginState::Failed:
        return;
    }
}

bool WebSession::isResuming() const
{
    return m_loginState == LoginState::Resuming;
}

void WebSession::failLogin(Failure why)
{
    if (m_loginState != LoginState::Pending)
        return;
    m_loginState = LoginState::Failed;
    m_failure = why;
    m_loginDeadline.stop();
    Q_EMIT loginFailed();
}

QObject* WebSession::handOff()
{
    if (!startEngine()) {
        failLogin(Failure::LoadFailed);
        return nullptr;
    }
    m_handedOff = true;
    m_loginDeadline.stop();
    m_loginTimedOut = false;
    if (m_loginState != LoginState::LoggedIn) {
        m_loginState = LoginState::Pending;
        m_failure = Failure::None;
    }
    setShownToPerson(true);
    // Loaded again, now with its pictures; a page the program never loaded starts at the
    // login address.
    const QUrl at = m_page->url();
    m_page->load(at.scheme() == QLatin1String("http") || at.scheme() == QLatin1String("https") ? at : QUrl(ms_loginUrl));
    m_handOffWatch.start();
    qDebug() << "login_handed_off";
    return m_page->enginePage();
}

void WebSession::endHandOff()
{
    if (!m_handedOff)
        return;
    setShownToPerson(false);
    if (m_page)
        m_page->stop();
    failLogin(Failure::HandOffClosed);
}

void WebSession::setShownToPerson(bool shown)
{
    m_handedOff = shown;
    if (!shown)
        m_handOffWatch.stop();
    if (m_page)
        m_page->setShownToPerson(shown);
}

void WebSession::watchHandOff()
{
    // A page may log in without loading another (a script that rewrites it).
    if (!m_page || m_loginState != LoginState::Pending)
        return;
    QPointer<WebSession> self(this);
    m_page->toHtml([self](const QString& html) {
        if (self && self->m_handedOff)
            self->judgePage(html);
    });
}

QList<QNetworkCookie> WebSession::cookies() const
{
    return m_jar->cookies();
}

SiteAnswer WebSession::loadItemPage(const QString& itemUrl, const std::function<bool(const QString&)>& readable)
{
    BusyScope busy(m_busy, this, m_retired);
    // One deadline for the fetch, the view and its HTML together.
    const NetLimits::Limits& limits = NetLimits::current();
    const QDeadlineTimer deadline(limits.itemPageLoadMs);
    const QUrl url(itemUrl);
    std::unique_ptr<QNetworkReply> reply(m_manager->get(QNetworkRequest(url)));
    const std::optional<QByteArray> body = NetLimits::await(reply.get(), limits.itemPageLoadMs, limits.pageMaxBytes);
    SiteAnswer answer = answerHead(reply.get());
    if (!body) {
        qDebug() << "item page timed out" << itemUrl;
        answer.cut = true;
        return answer;
    }
    answer.body = *body;
    if (answer.cut) {
        qDebug() << "item page failed" << itemUrl << reply->errorString();
        return answer;
    }
    answer.text = Charset::decode(answer.body, answer.contentType);
    // An error page or an empty answer is judged as it came: the view would only spend time.
    if (answer.httpStatus >= 400 || answer.body.trimmed().isEmpty())
        return answer;
    if (readable && Charset::decodesCleanly(answer.body, answer.contentType) && readable(answer.text))
        return answer;
    answer.text = showInView(answer.body, answer.contentType, reply->url(), deadline);
    if (answer.text.isEmpty())
        answer.cut = true;   // the view gave up within the deadline
    return answer;
}

QString WebSession::showInView(const QByteArray& body, const QByteArray& contentType, const QUrl& url, const QDeadlineTimer& deadline)
{
    if (!startEngine())
        return QString();
    QEventLoop loop;
    bool loaded = false;
    bool finished = false;
    auto conn = connect(m_page.get(), &EnginePage::loadFinished, &loop, [&](bool ok) {
        loaded = ok;
        finished = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(int(qMax<qint64>(0, deadline.remainingTime())));
    // Content is handed over as a data address, which the engine bounds; a larger page is
    // loaded from the site once more.
    if (body.size() < kViewContentMaxBytes)
        m_page->setContent(body, QString::fromLatin1(contentType.isEmpty() ? QByteArrayLiteral("text/html") : contentType), url);
    else
        m_page->load(url);
    if (!finished)
        loop.exec();
    disconnect(conn);
    if (!finished) {
        m_page->stop();
        qDebug() << "item page timed out in the view" << url;
        return QString();
    }
    if (!loaded)
        return QString();

    QString html;
    bool haveHtml = false;
    QPointer<QEventLoop> htmlLoop;
    QEventLoop waitHtml;
    htmlLoop = &waitHtml;
    m_page->toHtml([&html, &haveHtml, htmlLoop](const QString& text) {
        if (!htmlLoop)
            return;
        html = text;
        haveHtml = true;
        htmlLoop->quit();
    });
    if (!haveHtml && !deadline.hasExpired()) {
        QTimer::singleShot(int(deadline.remainingTime()), &waitHtml, &QEventLoop::quit);
        waitHtml.exec();
    }
    return haveHtml ? html : QString();
}

QUrl WebSession::siteUrl(const QString& rootUrl, const QString& path)
{
    // The root names a folder: "http://host" and "http://host/" give the same addresses.
    QUrl root(rootUrl.trimmed());
    if (!root.path().endsWith(QLatin1Char('/')))
        root.setPath(root.path() + QLatin1Char('/'));
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    // "./" keeps a path with a colon from reading as an address of another scheme.
    return root.resolved(QUrl(QStringLiteral("./") + relative));
}

SiteAnswer WebSession::applyItem(const QString& itemId, const QString& phrase)
{
    BusyScope busy(m_busy, this, m_retired);
    m_applyManager = m_manager;
    qDebug() << "sendHua" << phrase;
    const QByteArray body = "applyType=0&id=" + formValue(itemId) + "&leaveMessage=" + formValue(phrase)
        + "&taobao=" + formValue(QLatin1Char('"') + m_taobao + QLatin1Char('"'));
    qDebug() << "canshu_" << body;

    QNetworkRequest request(siteUrl(ms_rootUrl, QStringLiteral("Home/Apply")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    request.setRawHeader("Connection", "Keep-Alive");
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(m_applyManager->post(request, body));
    const NetLimits::Limits& limits = NetLimits::current();
    const std::optional<QByteArray> bounded = NetLimits::await(reply.get(), limits.applyReplyMs, limits.applyReplyMaxBytes);
    SiteAnswer answer = answerHead(reply.get());
    if (!bounded) {
        qDebug() << "post_ret cut off";
        answer.cut = true;
        return answer;
    }
    answer.body = *bounded;
    answer.text = Charset::decode(answer.body, answer.contentType);
    qDebug() << "post_ret" << answer.httpStatus << answer.body;
    return answer;
}

WebSession::LoginCheck WebSession::checkLogin()
{
    BusyScope busy(m_busy, this, m_retired);
    const auto markers = [](const QString& html) { return showsMarkers(html); };
    const SiteAnswer page = loadItemPage(ms_loginUrl, markers);
    LoginCheck check = LoginCheck::LoggedOut;
    if (page.cut || page.httpStatus >= 400 || page.text.trimmed().isEmpty() || page.text.contains(QString::fromUtf8(kMarkerErrorPage)))
        check = LoginCheck::Unknown;   // the page did not come: the site has not said
    else if (markers(page.text))
        check = LoginCheck::LoggedIn;
    qDebug() << "login_check" << int(check) << page.httpStatus;
    return check;
}

bool WebSession::loginAgain()
{
    // Never a form with an empty password: the site would count it against the account.
    if (m_passwd.isEmpty()) {
        qDebug() << "login_again without a password";
        return false;
    }
    BusyScope busy(m_busy, this, m_retired);
    QEventLoop loop;
    connect(this, &WebSession::loginSucceeded, &loop, &QEventLoop::quit);
    connect(this, &WebSession::loginFailed, &loop, &QEventLoop::quit);
    // Judged as the first login: the next page decides, and the login limit holds.
    m_loginState = LoginState::Pending;
    m_loginTimedOut = false;
    m_failure = Failure::None;
    m_loginDeadline.start(NetLimits::current().loginMs);
    sendLogin();
    if (m_loginState == LoginState::Pending)
        loop.exec();
    qDebug() << "login_again" << (m_loginState == LoginState::LoggedIn);
    return m_loginState == LoginState::LoggedIn;
}

void WebSession::reportLoginLost()
{
    m_lost = true;
    if (m_loginState == LoginState::Failed)
        return;   // already told
    m_loginState = LoginState::Failed;
    m_loginDeadline.stop();
    Q_EMIT loginFailed();
}
