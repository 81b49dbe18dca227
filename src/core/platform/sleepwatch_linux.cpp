#include "core/platform/sleepwatch.h"

#include <QDBusConnection>
#include <QDebug>

SleepWatch::SleepWatch(QObject* parent)
    : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    m_watching = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                             SLOT(onPrepareForSleep(bool)));
    qDebug() << "sleep watch:" << (m_watching ? "logind tells when the machine wakes" : "no logind on the system bus");
}

void SleepWatch::onPrepareForSleep(bool sleeping)
{
    if (!sleeping) {
        qDebug() << "the machine woke from sleep";
        Q_EMIT wokeUp();
    }
}
