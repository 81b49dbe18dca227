/*
 * Keeps one logged-in session with a site over two channels that share cookies: posts through a
 * network manager and page loads in a browser page without a view. Construction posts the login,
 * then loads the login address in the page, and the HTML found there decides which login signal
 * goes out. Item loads, applications and repeated logins wait in local event loops with time
 * limits, so other slots, retire() included, can run in the middle of them. A busy count therefore
 * puts off a retired session's deletion until the last wait has returned.
 */
#include "web/postweb.h"
#include "app/defaults.h"
#include "app/globals.h"
#include "app/netlimits.h"
#include "web/sessioncookiejar.h"
#include "web/webengine.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <optional>

namespace {
const char kMarkerNickname[] = "lass=\"top-nickname\" ti";
const char kMarkerRanking[] = "试用排行榜</a>";
const char kMarkerErrorPage[] = "程序出错了";

// Form encoding of one value: UTF-8, percent-encoded except the unreserved characters.
QByteArray formValue(const QString& value)
{
    // Encoding keeps a "&" or "=" inside a value from being read as a field border: "a&b" is sent
    // as "a%26b".
    return value.toUtf8().toPercentEncoding();
}

// Counts nested waits, and deletes a retired session once the last one has returned.
class BusyScope
{
public:
    // Holds references into the session, so the session must outlive the scope. Callers declare it
    // first, which makes it the last local to be destroyed.
    BusyScope(int& busy, CPostWeb* owner, const bool& retired)
        : m_busy(busy), m_owner(owner), m_retired(retired) { ++m_busy; }
    ~BusyScope()
    {
        // With two nested waits the count falls from 2 to 1 to 0, and just the step to 0 may
        // delete. deleteLater() leaves the object alive until control is back in an event loop.
        if (--m_busy == 0 && m_retired)
            m_owner->deleteLater();
    }

private:
    int& m_busy;
    CPostWeb* m_owner;
    const bool& m_retired;
};
}

CPostWeb::CPostWeb(QObject* parent, QString user, QString passwd)
    : QObject(parent)
    , m_user(std::move(user))
    , m_passwd(std::move(passwd))
{
    WebEngine::prepare();
    m_profile = std::make_unique<QWebEngineProfile>();  // no storage name: off the record
    // Item pages change with every visit; a cache would only grow over a long run.
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // Keeps later sessions from registering the routine again.
    static bool releaseRegistered = false;
    if (!releaseRegistered) {
        // Sessions must go before the engine shuts down with the application.
        qAddPostRoutine([] { delete ms_postWeb; ms_postWeb = nullptr; });
        releaseRegistered = true;
    }
    // A page without a view: the run only reads its HTML, so no widget is needed.
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    m_page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    // Stays connected for item pages too, so those also pass through judgePage().
    connect(m_page.get(), &QWebEnginePage::loadFinished, this, &CPostWeb::sltWebViewFinish);

    m_manager = new QNetworkAccessManager(this);
    m_jar = new SessionCookieJar(m_profile->cookieStore(), this);
    m_manager->setCookieJar(m_jar);
    // setCookieJar() makes the manager the jar's owner; this hands the jar back to the session.
    m_jar->setParent(this);
    // Comes after the jar is built, since its constructor connects to the cookie signals this call
    // sets off.
    m_profile->cookieStore()->loadAllCookies();
    sendLogin();
}

CPostWeb::~CPostWeb()
{
    // The page uses the profile; it must go first.
    m_page.reset();
    m_profile.reset();
}

// Cutting the signals first means listeners hear nothing more from this session. A waiting
// loginAgain() loses its connections as well and then ends at its time limit.
void CPostWeb::retire()
{
    disconnect(this, nullptr, nullptr, nullptr);
    m_retired = true;
    if (m_busy == 0)
        deleteLater();
}

// Returns at once; loginReplyFinished() carries on when the answer arrives. Redirects aren't
// followed here, because the outcome is read from the page loaded afterwards.
void CPostWeb::sendLogin()
{
    QNetworkRequest request{QUrl(ms_loginUrl)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    request.setRawHeader("Connection", "Keep-Alive");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QByteArray body = "username=" + formValue(m_user) + "&password=" + formValue(m_passwd) + "&type=1";
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    QNetworkReply* reply = m_manager->post(request, body);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { loginReplyFinished(reply); });
}

void CPostWeb::loginReplyFinished(QNetworkReply* reply)
{
    // The reply is still emitting its finished signal here, so it can't be deleted directly. Its
    // status isn't looked at: the page load follows a failed post as well.
    reply->deleteLater();
    // The page is loaded only now, so it is judged with the login already known to the
    // site. The store applies the cookies it was handed before any later navigation.
    m_page->load(QUrl(ms_loginUrl));
}

void CPostWeb::sltWebViewFinish(bool isfinish)
{
    if (!isfinish) {
        Q_EMIT pageChecked(false);
        return;
    }
    // toHtml() answers later, possibly after the session is gone, so the callback checks a guarded
    // pointer before using it.
    QPointer<CPostWeb> self(this);
    m_page->toHtml([self](const QString& html) {
        if (!self)
            return;
        self->judgePage(html);
        Q_EMIT self->pageChecked(true);
    });
}

// Both markers together mean success, which is announced again for any later page that has them. A
// page with the error marker settles nothing and leaves m_loginDecided as it was.
void CPostWeb::judgePage(const QString& html)
{
    if (html.contains(QLatin1String(kMarkerNickname)) && html.contains(QString::fromUtf8(kMarkerRanking))) {
        m_loginDecided = true;
        Q_EMIT sigLoginSucess();
        return;
    }
    // Only the page that answers the login decides a failure; later pages (items) never do.
    if (!m_loginDecided && !html.contains(QString::fromUtf8(kMarkerErrorPage))) {
        m_loginDecided = true;
        Q_EMIT sigLoginFail();
    }
}

// Waits twice, for the load and then for the HTML, each up to itemPageLoadMs, so a call can take
// about twice that time.
QString CPostWeb::loadItemPage(const QString& itemUrl)
{
    BusyScope busy(m_busy, this, m_retired);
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
    timer.start(NetLimits::current().itemPageLoadMs);
    m_page->load(QUrl(itemUrl));
    // A quit() sent before exec() has no effect, so the loop must not start if the signal has
    // already come.
    if (!finished)
        loop.exec();
    // The handler writes to local variables, so it is cut off before Stop or a return can bring a
    // late signal.
    disconnect(conn);
    if (!finished) {
        m_page->triggerAction(QWebEnginePage::Stop);
        qDebug() << "item page timed out" << itemUrl;
        return QString();
    }
    if (!loaded)
        return QString();

    QString html;
    bool haveHtml = false;
    QPointer<QEventLoop> htmlLoop;
    QEventLoop waitHtml;
    htmlLoop = &waitHtml;
    // The callback refers to locals of this call. Once waitHtml is destroyed the guarded pointer
    // is null, and a late answer returns before touching them.
    m_page->toHtml([&html, &haveHtml, htmlLoop](const QString& text) {
        if (!htmlLoop)
            return;
        html = text;
        haveHtml = true;
        htmlLoop->quit();
    });
    if (!haveHtml) {
        QTimer::singleShot(NetLimits::current().itemPageLoadMs, &waitHtml, &QEventLoop::quit);
        waitHtml.exec();
    }
    return haveHtml ? html : QString();
}

// Gives an empty result after applyReplyMs without an answer; otherwise the body is returned
// whatever the HTTP status, which is kept in m_lastApplyStatus.
QByteArray CPostWeb::applyItem(const QString& itemId, const QString& phrase)
{
    BusyScope busy(m_busy, this, m_retired);
    m_applyManager = m_manager;
    qDebug() << "sendHua" << phrase;
    const QByteArray body = "applyType=0&id=" + formValue(itemId) + "&leaveMessage=" + formValue(phrase)
        + "&taobao=" + formValue(QLatin1Char('"') + ms_tbUser + QLatin1Char('"'));
    qDebug() << "canshu_" << body;

    QUrl url(ms_rootUrl);
    url.setPath(QStringLiteral("/Home/Apply"));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    request.setRawHeader("Connection", "Keep-Alive");
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(m_applyManager->post(request, body));
    // Cleared so that the previous item's status and redirect target don't pass for this one's.
    m_lastApplyStatus = 0;
    m_lastApplyLocation.clear();
    // Connected before the loop's quit, so both fields are filled by the time the wait ends.
    connect(reply.get(), &QNetworkReply::finished, this, [this, r = reply.get()] {
        m_lastApplyStatus = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_lastApplyLocation = QString::fromUtf8(r->rawHeader("Location"));
    });

    QEventLoop loop;
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(NetLimits::current().applyReplyMs);
    if (!reply->isFinished())
        loop.exec();
    if (!reply->isFinished()) {
        reply->abort();
        qDebug() << "post_ret timed out";
        return QByteArray();
    }
    const QByteArray answer = reply->readAll();
    qDebug() << "post_ret" << answer;
    return answer;
}

bool CPostWeb::loginAgain()
{
    BusyScope busy(m_busy, this, m_retired);
    std::optional<bool> outcome;
    bool failSignalled = false;
    QEventLoop loop;
    // The first result stands. On success sigLoginSucess records true, and the pageChecked signal
    // that follows can't turn it into false.
    auto decide = [&](bool ok) {
        if (!outcome)
            outcome = ok;
        loop.quit();
    };
    connect(this, &CPostWeb::sigLoginSucess, &loop, [&] { decide(true); });
    connect(this, &CPostWeb::sigLoginFail, &loop, [&] {
        failSignalled = true;
        decide(false);
    });
    // Success is announced before the page counts as checked; a checked page without it failed.
    connect(this, &CPostWeb::pageChecked, &loop, [&] { decide(false); });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Reopens the decision, as judgePage() reports a failure just while it is open. It is closed
    // again after the wait, so an item page loaded later isn't taken for a failed login.
    m_loginDecided = false;
    sendLogin();
    limit.start(NetLimits::kReloginWaitMs);
    loop.exec();
    // At the time limit no result was recorded, which counts as failure.
    const bool ok = outcome.value_or(false);
    qDebug() << "login_again" << ok;
    m_loginDecided = true;
    // A time limit, a failed load or an error page ends the wait without sigLoginFail, so it is
    // sent here; the flag prevents sending it twice.
    if (!ok && !failSignalled)
        Q_EMIT sigLoginFail();
    return ok;
}

// Lets a caller that notices the lost login raise the same signal as a failed one; m_loginDecided
// stays unchanged.
void CPostWeb::reportLoginLost()
{
    Q_EMIT sigLoginFail();
}
