#include "core/platform/desktopnotice.h"

// Windows shows a program's notifications through its notification-area icon: the window
// falls back to its balloon, the headless program tells nothing.
DesktopNotice::DesktopNotice(QObject* parent)
    : QObject(parent)
{
}

DesktopNotice::~DesktopNotice() = default;

QString DesktopNotice::sessionBusAddress()
{
    return QString();
}

QString DesktopNotice::bodyFor(const QString& text, const QStringList&)
{
    return text;
}

void DesktopNotice::send(const QString& title, const QString& text, Urgency urgency, int waitMs)
{
    m_title = title;
    m_text = text;
    m_urgency = urgency;
    m_deadline = QDeadlineTimer(waitMs);
    finish(false, QStringLiteral("no desktop notification service"));
}

void DesktopNotice::notify(const QStringList&)
{
}

void DesktopNotice::finish(bool shown, const QString& detail)
{
    if (m_finished)
        return;
    m_finished = true;
    QMetaObject::invokeMethod(this, [this, shown, detail] { Q_EMIT done(shown, detail); }, Qt::QueuedConnection);
}
