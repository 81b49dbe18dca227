/*
 * Sends a notice to a web address over HTTP and reduces the answer to one short text, empty on
 * success. send() asks refusal() first; an address that passes goes through request(), which fills
 * the marks in it or builds a JSON body, and the same test for marks then picks GET or POST. When
 * the reply finishes, outcomeOf() words the result and done() carries it. The log lines name the
 * address only as shownAs() gives it.
 */
#include "core/net/webnotifier.h"
#include "core/net/netlimits.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
const QString kTitleMark = QStringLiteral("{title}");
const QString kTextMark = QStringLiteral("{text}");

bool hasPlaceholders(const QString& url)
{
    return url.contains(kTitleMark) || url.contains(kTextMark);
}

// The title goes in before the text, yet can't disturb it: a title of "{text}" is encoded as
// "%7Btext%7D", which the second replacement doesn't match. A title "a b&c" becomes "a%20b%26c",
// so it can't start another query item.
QString filled(const QString& url, const Notice& notice)
{
    QString out = url.trimmed();
    out.replace(kTitleMark, QString::fromLatin1(QUrl::toPercentEncoding(notice.title)));
    out.replace(kTextMark, QString::fromLatin1(QUrl::toPercentEncoding(notice.text)));
    return out;
}

QString outcomeOf(QNetworkReply* reply, int limitMs)
{
    if (NetLimits::wasCut(reply))
        return QStringLiteral("no answer within %1 s").arg(limitMs / 1000.0);
    // The status is looked at before reply->error(), since Qt counts a 404 as an error too and
    // "HTTP 404" says more. A redirect isn't followed, so it ends here as "HTTP 302". With no
    // status received, this is 0 and the error decides.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 200 && status < 300)
        return QString();
    if (status > 0)
        return QStringLiteral("HTTP %1").arg(status);
    // Qt's own error texts may quote the whole address, and with it the token.
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed before an answer");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("TLS handshake failed");
    default:
        return QStringLiteral("network error %1").arg(int(reply->error()));
    }
}
}

WebNotifier::WebNotifier(QObject* parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
}

QString WebNotifier::refusal(const QString& url)
{
    if (url.trimmed().isEmpty())
        return QStringLiteral("no address");
    // Judged as it reads with both marks replaced by nothing, so the braces of a mark don't fail
    // the strict parsing.
    const QUrl parsed(filled(url, Notice()), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QStringLiteral("only http and https addresses are called");
    if (!parsed.isValid() || parsed.host().isEmpty())
        return QStringLiteral("not a web address");
    return QString();
}

QString WebNotifier::shownAs(const QString& url)
{
    const QUrl parsed(filled(url, Notice()));
    if (parsed.host().isEmpty())
        return QStringLiteral("(no web address)");
    return parsed.scheme().toLower() + QStringLiteral("://") + parsed.host();
}

QNetworkRequest WebNotifier::request(const QString& url, const Notice& notice, QByteArray* body)
{
    QNetworkRequest request{QUrl(filled(url, notice))};
    // A redirect would carry the notice, and the token, to an address nobody chose.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (hasPlaceholders(url)) {
        body->clear();
        return request;
    }
    QJsonObject json;
    json.insert(QStringLiteral("title"), notice.title);
    json.insert(QStringLiteral("text"), notice.text);
    json.insert(QStringLiteral("message"), notice.text);
    // The fields go in last: one called "title", "text" or "message" replaces the value set above.
    for (const auto& [name, value] : notice.fields)
        json.insert(name, QJsonValue::fromVariant(value));
    *body = QJsonDocument(json).toJson(QJsonDocument::Compact);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json; charset=utf-8"));
    return request;
}

void WebNotifier::send(const QString& url, const Notice& notice)
{
    if (const QString why = refusal(url); !why.isEmpty()) {
        qDebug() << "notify: address refused:" << why;
        // Queued: a caller connects after send() returns.
        QMetaObject::invokeMethod(this, [this, why] { Q_EMIT done(why); }, Qt::QueuedConnection);
        return;
    }
    QByteArray body;
    const QNetworkRequest req = request(url, notice, &body);
    // This test must stay the one request() uses, or a JSON body would be built and then not sent.
    QNetworkReply* reply = hasPlaceholders(url) ? m_manager->get(req) : m_manager->post(req, body);
    NetLimits::markSecretAddress(reply);
    const int limitMs = NetLimits::current().notifyMs;
    NetLimits::bound(reply, limitMs, NetLimits::kNotifyReplyMaxBytes);
    const QString shown = shownAs(url);
    connect(reply, &QNetworkReply::finished, this, [this, reply, limitMs, shown] {
        // The reply is freed from the event loop, so outcomeOf() can still read it below.
        reply->deleteLater();
        const QString detail = outcomeOf(reply, limitMs);
        if (detail.isEmpty())
            qDebug().noquote() << "notify: sent to" << shown;
        else
            qDebug().noquote() << "notify: failed," << detail << shown;
        Q_EMIT done(detail);
    });
}
