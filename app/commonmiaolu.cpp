#include "app/commonmiaolu.h"
#include "app/apppaths.h"
#include "app/netlimits.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPalette>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>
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

// Runs a GET to its end or to the time limit (0: none) inside a nested loop and
// returns what arrived by then. The manager dies with the call, aborting what is left.
QByteArray fetchBytes(const QString& url, int limitMs, bool followRedirects)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (limitMs > 0)
        timer.start(limitMs);
    if (!reply->isFinished())
        loop.exec();
    QByteArray body = reply->readAll();
    reply->abort();
    return body;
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
    QByteArray body = fetchBytes(url, NetLimits::current().pageFetchMs, false);
    const qsizetype zero = body.indexOf('\0');
    if (zero >= 0)
        body.truncate(zero);
    return QString::fromUtf8(body);
}

QPixmap CommonMiaolu::getWebPixmap(const QString& url)
{
    QPixmap pixmap;
    const QByteArray bytes = fetchBytes(url, NetLimits::current().pixmapFetchMs, true);
    pixmap.loadFromData(bytes);
    return pixmap;
}

bool CommonMiaolu::initFolderRights()
{
    // Only checks that the user running the program can write beside it; the folder
    // is never opened to other users.
    QTemporaryFile probe(AppPaths::appFolder() + QStringLiteral("/.writecheck-XXXXXX"));
    const bool writable = probe.open();
    if (!writable)
        qDebug() << "application folder not writable" << AppPaths::appFolder();
    return writable;
}
