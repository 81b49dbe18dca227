#pragma once
// A throw-away application folder with the installation files and a settings file,
// a temporary per-user data folder, and seams that keep tests from blocking or exiting.
#include "core/base/apppaths.h"
#include "core/base/clock.h"
#include "core/base/messagerouting.h"
#include "core/base/processexit.h"
#include "core/platform/openurl.h"
#include "core/settings/settingsstore.h"
#include "core/settings/settingskeys.h"
#include "gui/shell/trayavailability.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace ShellTest {

// Thrown by the process-end seam, so a test sees the exit without the process ending.
struct ProcessEnded {
    int status;
};

struct Message {
    QString title;
    QString text;
    QWidget* parent;
};

inline QString installSource()
{
    return QStringLiteral(MIAOLU_SOURCE_DIR "/resources/install");
}

// Copies the installation files that are not there yet.
inline bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        if (QFileInfo::exists(target))
            continue;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (!QFile::copy(file, target))
            return false;
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    }
    return true;
}

class Environment
{
public:
    TestEnv folders;
    QList<Message> messages;
    QList<QUrl> openedUrls;

    // Fresh folders with the shipped installation files; extra settings are written on top.
    bool setUp(const QMap<QString, QVariant>& settings = {})
    {
        if (!QFileInfo::exists(folders.settingsFile()) || !copyTree(installSource(), appFolder()))
            return false;
        if (!settings.isEmpty()) {
            auto file = openSettingsFile();
            for (auto it = settings.cbegin(); it != settings.cend(); ++it)
                file->setValue(it.key(), it.value());
        }
        MessageRouting::setMessageSink([this](const QString& title, const QString& text, QWidget* parent) {
            messages.append({title, text, parent});
        });
        ProcessExit::setProcessEnd([](int status) { throw ProcessEnded{status}; });
        ExternalUrl::setOpenerForTesting([this](const QUrl& url) {
            openedUrls.append(url);
            return true;
        });
        setTrayAvailableForTesting(true);
        return true;
    }

    ~Environment()
    {
        MessageRouting::setMessageSink({});
        ProcessExit::setProcessEnd({});
        ExternalUrl::setOpenerForTesting({});
        AppClock::setNowForTesting({});
        setTrayAvailableForTesting(std::nullopt);
    }

    QString appFolder() const { return folders.appFolder(); }
    QString settingsPath() const { return folders.settingsFile(); }

    QByteArray settingsBytes() const
    {
        QFile f(settingsPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QVariant setting(const char* key) const
    {
        return openSettingsFileAt(settingsPath())->value(QLatin1String(key));
    }
};

inline void setToday(const QDate& day, const QTime& time = QTime(12, 0))
{
    AppClock::setNowForTesting([day, time] { return QDateTime(day, time); });
}

// Sends the pointer into or out of a widget, as the window system does.
inline void enter(QWidget* widget)
{
    const QPointF local(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent event(local, local, widget->mapToGlobal(local));
    QCoreApplication::sendEvent(widget, &event);
}

inline void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

template <typename T>
QList<T*> visibleWindowsOf(const QObject* owner)
{
    QList<T*> out;
    for (T* w : owner->findChildren<T*>())
        if (w->isWindow() && w->isVisible())
            out.append(w);
    return out;
}

}
