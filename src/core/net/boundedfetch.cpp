#include "core/net/boundedfetch.h"
#include "core/net/netlimits.h"
#include "core/net/webaddress.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace {
// Runs a GET to its end inside a nested loop, held to a deadline for the whole answer
// and a size cap; nothing when either ended it. The manager dies with the call.
std::optional<QByteArray> fetchBytes(const QString& url, int limitMs, qint64 maxBytes, bool followRedirects)
{
    if (webAddress(url).isEmpty()) {
        qDebug() << "not a web address, not fetched";
        return std::nullopt;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    return NetLimits::await(reply.get(), limitMs, maxBytes);
}
}

QString BoundedFetch::page(const QString& url)
{
    const NetLimits::Limits& limits = NetLimits::current();
    QByteArray body = fetchBytes(url, limits.pageFetchMs, limits.pageMaxBytes, false).value_or(QByteArray());
    const qsizetype zero = body.indexOf('\0');
    if (zero >= 0)
        body.truncate(zero);
    return QString::fromUtf8(body);
}

QPixmap BoundedFetch::picture(const QString& url)
{
    QPixmap pixmap;
    const NetLimits::Limits& limits = NetLimits::current();
    const std::optional<QByteArray> bytes = fetchBytes(url, limits.pixmapFetchMs, limits.pixmapMaxBytes, true);
    if (bytes)
        pixmap.loadFromData(*bytes);
    return pixmap;
}
