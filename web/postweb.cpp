#include "web/postweb.h"
#include "app/defaults.h"
#include "app/globals.h"
#include "app/netlimits.h"
#include "harvest/phrases.h"
#include "web/sessioncookiejar.h"
#include "web/webengine.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {
const char kMarkerNickname[] = "lass=\"top-nickname\" ti";
const char kMarkerRanking[] = "试用排行榜</a>";
const char kMarkerErrorPage[] = "程序出错了";

// Form encoding of one value: UTF-8, percent-encoded except the unreserved characters.
QByteArray formValue(const QString& value)
{
    return value.toUtf8().toPercentEncoding();
}

// Counts nested waits, and deletes a retired session once the last one has returned.
class BusyScope
{
public:
    BusyScope(int& busy, CPostWeb* owner, const bool& retired)
        : m_busy(busy), m_owner(owner), m_retired(retired) { ++m_busy; }
    ~BusyScope()
    {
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
    static bool releaseRegistered = false;
    if (!releaseRegistered) {
        // Sessions must go before the engine shuts down with the application.
        qAddPostRoutine([] { delete ms_postWeb; ms_postWeb = nullptr; });
        releaseRegistered = true;
    }
    m_webView = std::make_unique<QWebEngineView>();
    m_webView->setPage(new QWebEnginePage(m_profile.get(), m_webView.get()));
    m_webView->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    connect(m_webView.get(), &QWebEngineView::loadFinished, this, &CPostWeb::sltWebViewFinish);

    m_manager = new QNetworkAccessManager(this);
    m_jar = new SessionCookieJar(m_profile->cookieStore(), this);
    m_manager->setCookieJar(m_jar);
    m_jar->setParent(this);
    m_profile->cookieStore()->loadAllCookies();
    sendLogin();
}

CPostWeb::~CPostWeb()
{
    // The view's page belongs to the profile; it must go first.
    m_webView.reset();
    m_profile.reset();
}

void CPostWeb::retire()
{
    disconnect(this, nullptr, nullptr, nullptr);
    m_retired = true;
    if (m_busy == 0)
        deleteLater();
}

void CPostWeb::sendLogin()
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

void CPostWeb::loginReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (NetLimits::wasCut(reply)) {
        // Past its deadline or over its cap the login reply is a network failure: nothing to judge.
        qDebug() << "login reply cut off";
        return;
    }
    // The page is loaded only now, so it is judged with the login already known to the
    // site. The store applies the cookies it was handed before any later navigation.
    m_webView->load(QUrl(ms_loginUrl));
}

void CPostWeb::sltWebViewFinish(bool isfinish)
{
    if (!isfinish) {
        Q_EMIT pageChecked(false);
        return;
    }
    QPointer<CPostWeb> self(this);
    m_webView->page()->toHtml([self](const QString& html) {
        if (!self)
            return;
        self->judgePage(html);
        Q_EMIT self->pageChecked(true);
    });
}

void CPostWeb::judgePage(const QString& html)
{
    if (html.contains(QLatin1String(kMarkerNickname)) && html.contains(QString::fromUtf8(kMarkerRanking))) {
        Q_EMIT sigLoginSucess();
        return;
    }
    const bool loginPending = ms_pauseButton && ms_startButton && !ms_pauseButton->isEnabled() && !ms_startButton->isEnabled();
    if (!html.contains(QString::fromUtf8(kMarkerErrorPage)) && loginPending)
        Q_EMIT sigLoginFail();
}

QString CPostWeb::loadItemPage(const QString& itemUrl)
{
    BusyScope busy(m_busy, this, m_retired);
    QEventLoop loop;
    bool loaded = false;
    bool finished = false;
    auto conn = connect(m_webView.get(), &QWebEngineView::loadFinished, &loop, [&](bool ok) {
        loaded = ok;
        finished = true;
        loop.quit();
    });
    // One deadline for the load and the HTML together.
    const QDeadlineTimer deadline(NetLimits::current().itemPageLoadMs);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(NetLimits::current().itemPageLoadMs);
    m_webView->load(QUrl(itemUrl));
    if (!finished)
        loop.exec();
    disconnect(conn);
    if (!finished) {
        m_webView->stop();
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
    m_webView->page()->toHtml([&html, &haveHtml, htmlLoop](const QString& text) {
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

QByteArray CPostWeb::applyItem(const QString& itemId)
{
    BusyScope busy(m_busy, this, m_retired);
    m_applyManager = m_manager;
    const QString phrase = drawPhrase(g_daorun_huayu_list);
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
    const NetLimits::Limits& limits = NetLimits::current();
    const std::optional<QByteArray> bounded = NetLimits::await(reply.get(), limits.applyReplyMs, limits.applyReplyMaxBytes);
    if (!bounded) {
        qDebug() << "post_ret cut off";
        return QByteArray();
    }
    const QByteArray answer = *bounded;
    qDebug() << "post_ret" << answer;
    return answer;
}
