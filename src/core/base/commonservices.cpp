/*
 * Hands messages to replaceable functions, ends the process, cuts text from between two marks,
 * fetches pages and pictures while the caller waits, and probes the program folder for write
 * access. The setters replace function objects that showMessage and endProcess look up at each
 * call. Both fetches go through fetchBytes, which tests the address with webAddress and leaves the
 * waiting and the limits to NetLimits::await.
 */
#include "core/base/commonservices.h"
#include "core/base/apppaths.h"
#include "core/net/netlimits.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {
CommonMiaolu::MessageSink& messageSink()
{
    static CommonMiaolu::MessageSink s;
    return s;
}

CommonMiaolu::MessageSink& messagePresenter()
{
    static CommonMiaolu::MessageSink s;
    return s;
}

std::function<void(int)>& processEnd()
{
    static std::function<void(int)> e;
    return e;
}

// Runs a GET to its end inside a nested loop, held to a deadline for the whole answer
// and a size cap; nothing when either ended it. The manager dies with the call.
std::optional<QByteArray> fetchBytes(const QString& url, int limitMs, qint64 maxBytes, bool followRedirects)
{
    if (CommonMiaolu::webAddress(url).isEmpty()) {
        qDebug() << "not a web address, not fetched";
        return std::nullopt;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
    // Declared after the manager so that it is destroyed first: the manager is the reply's parent
    // and would otherwise delete it before this pointer does so again.
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    return NetLimits::await(reply.get(), limitMs, maxBytes);
}
}

void CommonMiaolu::setMessageSink(MessageSink sink)
{
    messageSink() = std::move(sink);
}

void CommonMiaolu::setProcessEnd(std::function<void(int)> end)
{
    processEnd() = std::move(end);
}

void CommonMiaolu::endProcess(int status)
{
    if (processEnd())
        processEnd()(status);
    // A hook that returns still ends up here. _exit skips stdio flushing, exit handlers and static
    // destructors, so buffered output is flushed by hand first. The mask keeps the low eight bits:
    // -1 leaves as 255.
    std::fflush(nullptr);
    ::_exit(status & 0xff);
}

void CommonMiaolu::setMessagePresenter(MessageSink presenter)
{
    messagePresenter() = std::move(presenter);
}

void CommonMiaolu::showMessage(const QString& title, const QString& text, QWidget* parent)
{
    if (messageSink()) {
        messageSink()(title, text, parent);
        return;
    }
    if (messagePresenter()) {
        messagePresenter()(title, text, parent);
        return;
    }
    // No window to show it in: the message still reaches the person through the log.
    qWarning().noquote() << "message:" << title << text;
}

// With the marks a= and ; the source x;a="12"; gives 12: the start mark is at 2, the search for
// the end begins at 4 and so passes over the first ; and finds the one at 8, then the quotes go. A
// missing mark and an empty middle both give an empty text.
QString CommonMiaolu::getMidString(const QString& source, const QString& startMark, const QString& endMark)
{
    const qsizetype start = source.indexOf(startMark, 0, Qt::CaseSensitive);
    if (start < 0)
        return QString();
    const qsizetype from = start + startMark.size();
    const qsizetype end = source.indexOf(endMark, from, Qt::CaseSensitive);
    if (end < 0)
        return QString();
    QString mid = source.mid(from, end - from);
    mid.remove(QLatin1Char('"'));
    return mid.trimmed();
}

QString CommonMiaolu::getWebPage(const QString& url)
{
    const NetLimits::Limits& limits = NetLimits::current();
    QByteArray body = fetchBytes(url, limits.pageFetchMs, limits.pageMaxBytes, false).value_or(QByteArray());
    const qsizetype zero = body.indexOf('\0');
    if (zero >= 0)
        body.truncate(zero);
    return QString::fromUtf8(body);
}

QString CommonMiaolu::webAddress(const QString& url)
{
    const QString text = url.trimmed();
    const QUrl parsed(text);
    // A relative link has neither scheme nor host, so it comes back empty; HTTP in capitals passes
    // because the scheme is lowered before the comparison.
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    return url;
}

QPixmap CommonMiaolu::getWebPixmap(const QString& url)
{
    QPixmap pixmap;
    const NetLimits::Limits& limits = NetLimits::current();
    const std::optional<QByteArray> bytes = fetchBytes(url, limits.pixmapFetchMs, limits.pixmapMaxBytes, true);
    if (bytes)
        pixmap.loadFromData(*bytes);
    return pixmap;
}

bool CommonMiaolu::initFolderRights()
{
    // Only checks that the user running the program can write beside it; the folder
    // is never opened to other users.
    QTemporaryFile probe(AppPaths::appFolder() + QStringLiteral("/.writecheck-XXXXXX"));
    // Opening creates the file under a unique name made from the X's, and it is removed when probe
    // goes out of scope.
    const bool writable = probe.open();
    if (!writable)
        qDebug() << "application folder not writable" << AppPaths::appFolder();
    return writable;
}
