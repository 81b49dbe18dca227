#include "core/session/websession.h"
#include "core/base/defaults.h"
#include "core/base/globals.h"
#include "core/net/netlimits.h"
#include "core/session/sessioncookiejar.h"
#include "core/session/subresourcefilter.h"
#include "core/session/webengine.h"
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
#include <QStringDecoder>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace {
const char kMarkerNickname[] = "lass=\"top-nickname\" ti";
const char kMarkerRanking[] = "试用排行榜</a>";
const char kMarkerErrorPage[] = "程序出错了";
// setContent() hands the page over as a data address, which the engine refuses past 2 MB.
constexpr qsizetype kViewContentMaxBytes = 2 * 1000 * 1000;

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
    m_loginDeadline.setSingleShot(true);
    connect(&m_loginDeadline, &QTimer::timeout, this, [this] {
        if (m_loginState != LoginState::Pending)
            return;
        qDebug() << "login_no_answer" << NetLimits::current().loginMs;
        m_loginTimedOut = true;
        failLogin(LoginFailure::NoAnswer);
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
    });
    m_loginDeadline.start(NetLimits::current().loginMs);
    sendLogin();
}

void WebSession::startEngine()
{
    if (m_page)
        return;
    WebEngine::prepare();
    m_profile = std::make_unique<QWebEngineProfile>();  // no storage name: off the record
    // Item pages change with every visit; a cache would only grow over a long run.
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_filter = std::make_unique<SubresourceFilter>();
    m_profile->setUrlRequestInterceptor(m_filter.get());
    static bool releaseRegistered = false;
    if (!releaseRegistered) {
        // Sessions must go before the engine shuts down with the application.
        qAddPostRoutine([] { delete ms_webSession; ms_webSession = nullptr; });
        releaseRegistered = true;
    }
    // A page without a view: the run only reads its HTML, so no widget is needed.
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    m_page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    connect(m_page.get(), &QWebEnginePage::loadFinished, this, &WebSession::onPageLoaded);
    m_jar->attach(m_profile->cookieStore());
    m_profile->cookieStore()->loadAllCookies();
}

WebSession::~WebSession()
{
    // The page uses the profile; it must go first.
    m_page.reset();
    m_profile.reset();
    m_filter.reset();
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
    // Starting the engine holds this thread for tens of milliseconds: done once the form is
    // on its way, while the site answers it.
    if (!m_page)
        connect(reply, &QNetworkReply::requestSent, this, &WebSession::startEngine, Qt::SingleShotConnection);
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
    // The page is loaded only now, so it is judged with the login already known to the
    // site. The store applies the cookies it was handed before any later navigation.
    startEngine();
    m_page->load(QUrl(ms_loginUrl));
}

void WebSession::onPageLoaded(bool isfinish)
{
    if (!isfinish) {
        if (m_loginState == LoginState::Pending)
            failLogin(LoginFailure::Network);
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
    const bool markers = html.contains(QLatin1String(kMarkerNickname)) && html.contains(QString::fromUtf8(kMarkerRanking));
    switch (m_loginState) {
    case LoginState::Pending:
        // The first page after the login form decides: logged in, or failed (the site's
        // error page too).
        if (markers) {
            m_loginState = LoginState::LoggedIn;
            m_loginDeadline.stop();
            Q_EMIT loginSucceeded();
        } else {
            const bool errorPage = html.contains(QString::fromUtf8(kMarkerErrorPage));
            if (errorPage)
                qDebug() << "login_error_page";
            failLogin(errorPage ? LoginFailure::ErrorPage : LoginFailure::Refused);
        }
        return;
    case LoginState::LoggedIn:
        // A later page that still shows the login confirms it; one without changes nothing.
        if (markers)
            Q_EMIT loginSucceeded();
        return;
    case LoginState::Failed:
        return;
    }
}

void WebSession::failLogin(LoginFailure why)
{
    if (m_loginState != LoginState::Pending)
        return;
    m_loginState = LoginState::Failed;
    m_loginFailure = why;
    m_loginDeadline.stop();
    Q_EMIT loginFailed();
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
    startEngine();
    QEventLoop loop;
    bool loaded = false;
    bool finished = false;
    auto conn = connect(m_page.get(), &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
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
        m_page->triggerAction(QWebEnginePage::Stop);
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
    auto markers = [](const QString& html) {
        return html.contains(QLatin1String(kMarkerNickname)) && html.contains(QString::fromUtf8(kMarkerRanking));
    };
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
    BusyScope busy(m_busy, this, m_retired);
    QEventLoop loop;
    connect(this, &WebSession::loginSucceeded, &loop, &QEventLoop::quit);
    connect(this, &WebSession::loginFailed, &loop, &QEventLoop::quit);
    // Judged as the first login: the next page decides, and the login limit holds.
    m_loginState = LoginState::Pending;
    m_loginTimedOut = false;
    m_loginFailure = LoginFailure::None;
    m_loginDeadline.start(NetLimits::current().loginMs);
    sendLogin();
    if (m_loginState == LoginState::Pending)
        loop.exec();
    qDebug() << "login_again" << (m_loginState == LoginState::LoggedIn);
    return m_loginState == LoginState::LoggedIn;
}

void WebSession::reportLoginLost()
{
    if (m_loginState == LoginState::Failed)
        return;   // already told
    m_loginState = LoginState::Failed;
    m_loginFailure = LoginFailure::Lost;
    m_loginDeadline.stop();
    Q_EMIT loginFailed();
}
