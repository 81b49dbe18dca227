#pragma once
// Talking to the local trial site over real sockets from a test: requests run to their
// end in a nested event loop, bounded so a broken site fails the test instead of hanging it.
#include "site/trialsite.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace SiteTest {

constexpr int kWaitLimitMs = 20000;

struct Reply {
    bool finished = false;
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QList<QNetworkReply::RawHeaderPair> headers;

    QByteArray header(const QByteArray& name) const
    {
        QList<QByteArray> values;
        for (const auto& [key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                values.append(value);
        return values.join('\n');
    }
};

inline Reply run(QNetworkAccessManager& nam, const QByteArray& method, const QString& url,
                 const QByteArray& body = QByteArray())
{
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply;
    if (method == "GET") {
        reply.reset(nam.get(request));
    } else {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
        reply.reset(nam.sendCustomRequest(request, method, body));
    }
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kWaitLimitMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Reply out;
    out.finished = reply->isFinished();
    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.body = reply->readAll();
    out.error = reply->error();
    out.headers = reply->rawHeaderPairs();
    reply->abort();
    return out;
}

// The process's peak resident size in KiB (VmHWM), a bound for memory tests, never a timing.
inline qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Starts a peak measurement: the high-water mark is brought down to the current size where
// the kernel allows it, so the growth seen afterwards belongs to what runs in between.
inline qint64 startPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    return statusKb("VmHWM:");
}

// The sanitizer build holds freed memory in quarantine on purpose, so the peak says
// nothing about what the program keeps there; the bounds are checked in the other builds.
inline qint64 peakGrowthKb(qint64 startedAt)
{
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(startedAt);
    return 0;
#else
    return statusKb("VmHWM:") - startedAt;
#endif
}

inline QByteArray enc(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

inline QByteArray loginBody(const QString& name, const QString& password)
{
    return "username=" + enc(name) + "&password=" + enc(password) + "&type=1";
}

// The application form as the program sends it: the Taobao name inside double quotes.
inline QByteArray applyBody(const QString& id, const QString& phrase, const QString& taobao)
{
    return "applyType=0&id=" + enc(id) + "&leaveMessage=" + enc(phrase) + "&taobao="
        + enc(QLatin1Char('"') + taobao + QLatin1Char('"'));
}

// The program's filling of the list address template and its page numbering.
inline QString fillTemplate(const QString& pattern, int direction, int category, int sortKind)
{
    QString url = pattern;
    url.replace(QLatin1String("%1"), QString::number(direction));
    url.replace(QLatin1String("%2"), category == 0 ? QString() : QString::number(category));
    url.replace(QLatin1String("%3"), QString::number(sortKind));
    url.replace(QLatin1String("&pg=1"), QLatin1String("&pg=%1"));
    return url;
}

inline QString pageAddress(const QString& filled, int page)
{
    QString url = filled;
    return url.replace(QLatin1String("%1"), QString::number(page));
}

// One exchange on a raw connection: what came back until the answer was complete or
// the site closed the connection.
struct RawAnswer {
    QByteArray bytes;
    int status = 0;
    QByteArray head;
    QByteArray body;
    bool closedBySite = false;
};

inline int statusOf(const QByteArray& bytes)
{
    if (!bytes.startsWith("HTTP/1.1 "))
        return 0;
    return bytes.mid(9, 3).toInt();
}

inline bool answerComplete(const QByteArray& bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const QByteArray head = bytes.left(end);
    const qsizetype at = head.toLower().indexOf("\r\ncontent-length: ");
    if (at < 0)
        return true;
    const qsizetype lineEnd = head.indexOf("\r\n", at + 2);
    const qint64 length = head.mid(at + 18, (lineEnd < 0 ? head.size() : lineEnd) - at - 18).toLongLong();
    return bytes.size() - end - 4 >= length;
}

inline RawAnswer exchange(quint16 port, const QByteArray& request, const QString& host = QStringLiteral("127.0.0.1"))
{
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    RawAnswer answer;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] {
        answer.bytes += socket.readAll();
        if (answerComplete(answer.bytes))
            loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, [&] {
        answer.closedBySite = true;
        loop.quit();
    });
    QObject::connect(&socket, &QTcpSocket::connected, &loop, [&] { socket.write(request); });
    QTimer::singleShot(kWaitLimitMs, &loop, &QEventLoop::quit);
    socket.connectToHost(host, port);
    loop.exec();
    answer.bytes += socket.readAll();
    answer.status = statusOf(answer.bytes);
    const qsizetype end = answer.bytes.indexOf("\r\n\r\n");
    answer.head = end < 0 ? answer.bytes : answer.bytes.left(end);
    answer.body = end < 0 ? QByteArray() : answer.bytes.mid(end + 4);
    return answer;
}

}
