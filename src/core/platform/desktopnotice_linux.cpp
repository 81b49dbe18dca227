/*
 * Shows one notice through the freedesktop notification service, over a bus connection opened for
 * this object alone. send() finds the session bus, connects and asks for the service's
 * capabilities; the answer leads to notify(), which sends the notice with its body in the matching
 * form. Both calls are asynchronous and share the deadline set in send(). Success and failure
 * alike end in finish(), which lets one result through and emits done() from the event loop.
 */
#include "core/platform/desktopnotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QFileInfo>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A D-Bus address value: bytes outside its plain set are written %XX.
QString addressValue(const QString& path)
{
    // Works on UTF-8 bytes, not characters: "/run/user/1000/bus" stays as it is, a space becomes
    // "%20" and "é" becomes "%c3%a9".
    QString out;
    for (const char c : path.toUtf8()) {
        // Where char is signed, a byte above 0x7f would be negative and give wrong hex digits.
        const auto u = static_cast<unsigned char>(c);
        if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || c == '-' || c == '_' || c == '/'
            || c == '.' || c == '\\' || c == '*')
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

QString errorText(const QDBusError& error)
{
    return error.name() + QStringLiteral(": ") + error.message();
}
}

DesktopNotice::DesktopNotice(QObject* parent)
    : QObject(parent)
{
}

// The connection is held by Qt under its name, so it outlives send() and has to be closed here.
// The name is empty when no bus address was found.
DesktopNotice::~DesktopNotice()
{
    if (!m_connection.isEmpty())
        QDBusConnection::disconnectFromBus(m_connection);
}

QString DesktopNotice::sessionBusAddress()
{
    const QString given = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!given.isEmpty())
        return given;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString socket = runtime + QStringLiteral("/bus");
    // The empty folder is tested as well, because the path would then be "/bus" at the root of the
    // file system.
    if (runtime.isEmpty() || !QFileInfo::exists(socket))
        return QString();
    return QStringLiteral("unix:path=") + addressValue(socket);
}

QString DesktopNotice::bodyFor(const QString& text, const QStringList& capabilities)
{
    // With "body-markup", "<b>" is sent as "&lt;b&gt;"; without it, escaping would show those
    // entities to the user.
    return capabilities.contains(QStringLiteral("body-markup")) ? text.toHtmlEscaped() : text;
}

void DesktopNotice::send(const QString& title, const QString& text, Urgency urgency, int waitMs)
{
    m_title = title;
    m_text = text;
    m_urgency = urgency;
    // Set before connecting, so both calls draw on one allowance: of 10000 ms, a first answer
    // after 4000 leaves 6000 for the notice.
    m_deadline = QDeadlineTimer(waitMs);
    const QString address = sessionBusAddress();
    if (address.isEmpty()) {
        finish(false, QStringLiteral("no session bus"));
        return;
    }
    // The object's address in hex keeps the names of notices alive at the same time apart.
    m_connection = QStringLiteral("miaolu-notice-%1").arg(quintptr(this), 0, 16);
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connection);
    if (!bus.isConnected()) {
        finish(false, QStringLiteral("the session bus can't be reached (%1)").arg(errorText(bus.lastError())));
        return;
    }
    // Asked first, so the body is sent in the form the service shows as plain words. The
    // bus starts a service that runs on demand for this call (the message's auto-start).
    const QDBusMessage ask = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    // At least 1 ms, so a deadline already used up still gives a positive timeout. The watcher is
    // a child of this object, so no answer is handled after the notice is deleted.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask, int(qMax<qint64>(1, m_deadline.remainingTime()))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            // A service without the question (none ought to be) is given plain text.
            if (reply.error().type() != QDBusError::UnknownMethod) {
                finish(false, errorText(reply.error()));
                return;
            }
            notify(QStringList());
            return;
        }
        notify(reply.value());
    });
}

void DesktopNotice::notify(const QStringList& capabilities)
{
    if (m_deadline.hasExpired()) {
        finish(false, QStringLiteral("no answer in time"));
        return;
    }
    // The arguments streamed in below must keep the order and D-Bus types of Notify. The 0
    // replaces no earlier notice, and the -1 leaves the time on screen to the service.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("miaolu"));
    // The urgency hint has to travel as a D-Bus byte, hence uchar; a plain int would be sent as
    // another type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(m_urgency == Urgency::Critical ? 2 : 1)));
    // The summary is plain text for every service; only the body may be read as markup.
    call << QStringLiteral("miaolu") << uint(0) << QStringLiteral("miaolu") << m_title << bodyFor(m_text, capabilities)
         << QStringList() << hints << int(-1);
    // Picks up by name the connection send() opened; it doesn't open a second one.
    QDBusConnection bus(m_connection);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, int(qMax<qint64>(1, m_deadline.remainingTime()))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError())
            finish(false, errorText(reply.error()));
        else
            finish(true, QString());
    });
}

void DesktopNotice::finish(bool shown, const QString& detail)
{
    // The flag is not reset, so only the first result of an object gets out.
    if (m_finished)
        return;
    m_finished = true;
    // Queued: a caller connects after send() returns, and may delete this object in its slot.
    QMetaObject::invokeMethod(this, [this, shown, detail] { Q_EMIT done(shown, detail); }, Qt::QueuedConnection);
}
