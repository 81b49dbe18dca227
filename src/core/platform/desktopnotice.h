#pragma once
#include <QString>

// The desktop's own notification, for a program without a notification-area icon (the
// headless one): the freedesktop notification service on the session bus.
namespace DesktopNotice {
// True when the desktop took it; false when no service answers (no desktop session).
bool show(const QString& title, const QString& text);
}
