/*
 * Gathers shared helpers for messages, widget looks, text extraction, web fetches and ending the
 * process. Page and picture fetches pass through one function that checks the address first and
 * then waits under the limits in force. Messages go to a replaceable sink when one is set,
 * otherwise to a modal dialog. The process end calls its hook first, if there is one, and then
 * exits regardless.
 */
#include "app/commonmiaolu.h"
#include "app/apppaths.h"
#include "app/netlimits.h"

#include <QDebug>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPalette>
#include <QPushButton>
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
    // Declared after the manager so that it is destroyed first. In the other order the manager,
    // its parent, would delete the reply and this pointer would delete it again.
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
    // _exit skips stdio flushing, exit handlers and static destructors, so buffered output has to
    // be written here. The mask keeps the low eight bits: -1 becomes 255.
    std::fflush(nullptr);
    ::_exit(status & 0xff);
}

void CommonMiaolu::showMessage(const QString& title, const QString& text, QWidget* parent)
{
    if (messageSink()) {
        messageSink()(title, text, parent);
        return;
    }
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setStyleSheet(QStringLiteral("background-color:white"));
    box.setText(text);
    QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::ActionRole);
    box.setEscapeButton(ok);
    box.exec();
}

void CommonMiaolu::setButtonStyle(QPushButton* button, QSize size)
{
    button->setFixedSize(size);
    button->setObjectName(QStringLiteral("okButton"));
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
}

void CommonMiaolu::setBackground(QWidget* widget, int red, int green, int blue)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, QColor(red, green, blue, 255));
    widget->setPalette(palette);
}

// Takes the first start mark and the first end mark after it; if either is absent the result is a
// null string. With source id="42" x, start mark id= and end mark x, the cut is "42" plus a space,
// and removing quotes and trimming leaves 42.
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

// A failed, late or oversized fetch gives the same empty string as an empty page. Redirects are
// not followed, and the body is cut at its first zero byte before decoding.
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
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    return url;
}

// The pixmap stays null when the fetch fails or the bytes are not a readable image. Redirects are
// followed here, except from https down to http.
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
    // Opening creates a real, uniquely named file, which proves write access; the probe's
    // destructor removes it again.
    const bool writable = probe.open();
    if (!writable)
        qDebug() << "application folder not writable" << AppPaths::appFolder();
    return writable;
}
