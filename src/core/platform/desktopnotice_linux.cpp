/*
 * Shows a notification through one blocking D-Bus call, after checking that a session bus is known
 * and that the notification service already has an owner on it. Each failed step logs its reason
 * and gives false.
 */
#include "core/platform/desktopnotice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDebug>
#include <QFileInfo>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
constexpr int kCallMs = 3000;
}

bool DesktopNotice::show(const QString& title, const QString& text)
{
    // Without a known bus the library would try to start one (autolaunch): never from here.
    const QString runtimeBus = qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/bus");
    // An address in the environment is enough; without one, the socket file in the runtime folder
    // has to exist.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || !QFileInfo::exists(runtimeBus))) {
        qDebug() << "desktop notification: no session bus";
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(kService).value()) {
        qDebug() << "desktop notification: no notification service on the session bus";
        return false;
    }
    QDBusInterface service(kService, QStringLiteral("/org/freedesktop/Notifications"), kService, bus);
    service.setTimeout(kCallMs);
    // The casts fix the D-Bus argument types. The title serves as application name and as summary,
    // 0 replaces no earlier notification, and -1 leaves the display time to the desktop.
    const QDBusReply<uint> reply = service.call(QStringLiteral("Notify"), title, uint(0), QStringLiteral("miaolu"),
                                                title, text, QStringList(), QVariantMap(), int(-1));
    if (!reply.isValid())
        qDebug() << "desktop notification refused:" << reply.error().message();
    return reply.isValid();
}
