#include "core/net/sitecall.h"
#include "core/net/webaddress.h"
#include "core/text/charset.h"

#include <QDebug>
#include <QCoreApplication>
#include <QIODevice>
#include <QNetworkCookieJar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace {
// The body of a request Qt must send once only. Qt sends a request again when its connection
// closed before any answer came, rewinding the body first; this one can't be rewound, so a
// second send ends the reply with ContentReSendError instead of reaching the site twice.
class OnceOnlyBody : public QIODevice
{
public:
    OnceOnlyBody(QByteArray data, QObject* parent) : QIODevice(parent), m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_at + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_at >= m_data.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_data.size()) - m_at);
        if (n <= 0)
            return m_at >= m_data.size() ? -1 : 0;
        memcpy(data, m_data.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_at = 0;
};

// Pages read without the session carry no cookie, and none is kept from their answers.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// A status that came with the whole body although Qt calls it an error: HTTP 4xx and 5xx.
bool isHttpStatusError(QNetworkReply::NetworkError error)
{
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError
            && error != QNetworkReply::ContentReSendError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}
}

SiteCall::SiteCall(QObject* context, const SiteRequest& request, Done done)
    : QObject(context)
    , m_request(request)
    , m_done(std::move(done))
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { cut(SiteAnswer::Transport::TimedOut); });
}

SiteCall* SiteCall::start(QNetworkAccessManager* manager, const SiteRequest& request, QObject* context, Done done)
{
    auto* call = new SiteCall(context, request, std::move(done));
    call->begin(manager);
    return call;
}

void SiteCall::begin(QNetworkAccessManager* manager)
{
    m_answer.url = m_request.url;
    if (webAddress(m_request.url.toString()).isEmpty()) {
        qDebug() << "not a web address, not fetched";
        m_answer.transport = SiteAnswer::Transport::NotSent;
        m_answer.error = QStringLiteral("not a web address");
        // From the event loop, like every other answer: the caller is still starting it.
        QMetaObject::invokeMethod(this, [this] {
            const Done done = std::exchange(m_done, {});
            deleteLater();
            if (done)
                done(m_answer);
        }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(m_request.url);
    for (const auto& [name, value] : std::as_const(m_request.headers))
        request.setRawHeader(name, value);
    // Whatever the manager's own policy: a redirect is followed only after its target was
    // checked to be on the same site, so the session's cookies never go elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         m_request.followRedirects ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                   : QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = nullptr;
    if (m_request.method == "POST") {
        request.setHeader(QNetworkRequest::ContentLengthHeader, m_request.body.size());
        if (m_request.sendOnce) {
            request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
            auto* body = new OnceOnlyBody(m_request.body, this);
            reply = manager->post(request, body);
        } else {
            reply = manager->post(request, m_request.body);
        }
    } else {
        reply = manager->get(request);
    }
    reply->setParent(this);
    m_reply = reply;
    // The network thread stops reading once this much waits unread, so even a flood of
    // queued data cannot outgrow the cap before it is seen here.
    const qint64 cap = qMax<qint64>(1, m_request.maxBytes);
    reply->setReadBufferSize(qMax<qint64>(64 * 1024, qMin<qint64>(cap, 1024 * 1024 - 1) + 1));
    connect(reply, &QNetworkReply::metaDataChanged, this, &SiteCall::readMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &SiteCall::readBody);
    connect(reply, &QNetworkReply::redirected, this, [this](const QUrl& target) {
        if (sameOrigin(target, m_request.url)) {
            Q_EMIT m_reply->redirectAllowed();
            return;
        }
        qDebug() << "redirect to another site refused:" << shownAddress(target, m_request.secretAddress);
        m_answer.redirect = target;
        cut(SiteAnswer::Transport::CrossOrigin);
    });
    connect(reply, &QNetworkReply::finished, this, &SiteCall::finished);
    if (m_request.limitMs > 0)
        m_deadline.start(m_request.limitMs);
}

void SiteCall::readMetaData()
{
    if (!m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        m_answer.httpStatus = status.toInt();
    m_answer.contentType = m_reply->rawHeader("Content-Type");
    const QByteArray location = m_reply->rawHeader("Location");
    if (!location.isEmpty())
        m_answer.redirect = m_reply->url().resolved(QUrl::fromEncoded(location));
    m_answer.url = m_reply->url();
}

void SiteCall::readBody()
{
    if (!m_reply || m_cutBy != SiteAnswer::Transport::Whole)
        return;
    const QByteArray chunk = m_reply->readAll();
    const qint64 room = m_request.maxBytes - m_answer.body.size();
    if (chunk.size() > room) {
        // The first bytes are kept: a status and the start of a page still say what it is.
        m_answer.body.append(chunk.constData(), qMax<qint64>(0, room));
        cut(SiteAnswer::Transport::OverCap);
        return;
    }
    m_answer.body.append(chunk);
}

void SiteCall::cut(SiteAnswer::Transport why)
{
    if (!m_reply || m_reply->isFinished() || m_cutBy != SiteAnswer::Transport::Whole)
        return;
    qDebug() << "answer cut off:" << int(why) << shownAddress(m_reply->url(), m_request.secretAddress);
    m_cutBy = why;
    readMetaData();
    m_reply->abort();
}

void SiteCall::abandon()
{
    m_done = {};
    m_deadline.stop();
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        m_reply->abort();
    }
    deleteLater();
}

void SiteCall::finished()
{
    m_deadline.stop();
    if (!m_reply)
        return;
    readMetaData();
    if (m_cutBy == SiteAnswer::Transport::Whole)
        readBody();
    const QNetworkReply::NetworkError error = m_reply->error();
    if (m_cutBy != SiteAnswer::Transport::Whole) {
        m_answer.transport = m_cutBy;
    } else if (error == QNetworkReply::NoError || (m_answer.httpStatus != 0 && isHttpStatusError(error))) {
        m_answer.transport = SiteAnswer::Transport::Whole;
    } else if (error == QNetworkReply::ConnectionRefusedError || error == QNetworkReply::HostNotFoundError) {
        m_answer.transport = SiteAnswer::Transport::Refused;
    } else {
        // Closed early, a broken answer, or a request Qt would have sent again.
        m_answer.transport = SiteAnswer::Transport::Broken;
    }
    if (!m_answer.whole()) {
        // Qt's own texts may quote the whole address, and with it a token.
        m_answer.error = m_request.secretAddress ? QStringLiteral("network error %1").arg(int(error)) : m_reply->errorString();
        qDebug() << "answer not whole:" << int(m_answer.transport) << int(error) << m_answer.httpStatus
                 << shownAddress(m_reply->url(), m_request.secretAddress);
    }
    m_answer.charset = Charset::declared(m_answer.body, m_answer.contentType);
    m_answer.text = Charset::decode(m_answer.body, m_answer.contentType);
    disconnect(m_reply, nullptr, this, nullptr);
    m_reply->deleteLater();
    const Done done = std::exchange(m_done, {});
    deleteLater();
    if (done)
        done(m_answer);
}

QNetworkAccessManager* SiteCall::withoutCookies()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setCookieJar(new NoCookies(manager));
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return manager;
}

QString SiteCall::shownAddress(const QUrl& url, bool secret)
{
    if (secret)
        return url.scheme() + QStringLiteral("://") + url.host();
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

bool SiteCall::sameOrigin(const QUrl& a, const QUrl& b)
{
    auto port = [](const QUrl& u) {
        return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && port(a) == port(b);
}
