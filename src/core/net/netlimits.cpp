/*
 * Holds a running reply to a deadline and a size cap, and keeps what it knows of that reply in
 * dynamic properties on the reply itself. bound() hooks up three triggers, the timer, the
 * announced length and the bytes counted so far, which all end in cut(). The limits are one shared
 * object, so callers holding the reference from current() see what setForTesting() changes.
 */
#include "core/net/netlimits.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>

namespace {
NetLimits::Limits& limits()
{
    static NetLimits::Limits l;
    return l;
}

constexpr char kCutProperty[] = "miaoluCut";
constexpr char kSecretProperty[] = "miaoluSecretAddress";

void cut(QNetworkReply* reply, const char* why)
{
    if (reply->isFinished())
        return;
    qDebug() << "answer cut off:" << why << NetLimits::shownAddress(reply);
    // Marked before the abort, because abort() can emit finished() before it returns, and a
    // handler there may already ask wasCut().
    reply->setProperty(kCutProperty, true);
    reply->abort();
}
}

const NetLimits::Limits& NetLimits::current()
{
    return limits();
}

void NetLimits::setForTesting(const Limits& l)
{
    limits() = l;
}

bool NetLimits::wasCut(const QNetworkReply* reply)
{
    return reply->property(kCutProperty).toBool();
}

void NetLimits::markSecretAddress(QNetworkReply* reply)
{
    reply->setProperty(kSecretProperty, true);
}

QString NetLimits::shownAddress(const QNetworkReply* reply)
{
    const QUrl url = reply->url();
    if (reply->property(kSecretProperty).toBool())
        return url.scheme() + QStringLiteral("://") + url.host();
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo);
}

// The read buffer is the cap plus one byte, kept between 64 KiB and 1 MiB: a cap of 8 KiB gives 64
// KiB, 256 KiB gives 262145 bytes, 4 MiB gives 1 MiB. A deadline of 0 or less means none.
void NetLimits::bound(QNetworkReply* reply, int deadlineMs, qint64 maxBytes, QByteArray* body)
{
    // The network thread stops reading once this much waits unread, so even a flood of
    // queued data cannot outgrow the cap before it is seen here.
    reply->setReadBufferSize(qMax<qint64>(64 * 1024, qMin<qint64>(maxBytes, 1024 * 1024 - 1) + 1));
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply] { cut(reply, "deadline"); });
    if (deadlineMs > 0)
        timer->start(deadlineMs);

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, maxBytes] {
        // Without a Content-Length this is 0 and passes; the count in readyRead then has to catch
        // an oversized body.
        const qint64 promised = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (promised > maxBytes)
            cut(reply, "announced size over the cap");
    });
    auto received = std::make_shared<qint64>(0);
    const QDeadlineTimer deadline = deadlineMs > 0 ? QDeadlineTimer(deadlineMs) : QDeadlineTimer(QDeadlineTimer::Forever);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, maxBytes, body, received, deadline] {
        if (reply->property(kCutProperty).toBool())
            return;
        // Also checked here: a steady stream must not keep the timer from its turn.
        if (deadline.hasExpired()) {
            cut(reply, "deadline");
            return;
        }
        // Read even when body is null: with a bounded read buffer, unread data would stall the
        // transfer.
        const QByteArray chunk = reply->readAll();
        *received += chunk.size();
        // A body of exactly maxBytes passes. Past the cap *body is emptied, whereas a deadline
        // leaves in it what had arrived.
        if (*received > maxBytes) {
            if (body)
                body->clear();
            cut(reply, "over the size cap");
            return;
        }
        if (body)
            body->append(chunk);
    });
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
}
