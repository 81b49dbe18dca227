#pragma once
// Fetches outside the web session, each held to a deadline and a size cap (NetLimits).
#include <QPixmap>
#include <QString>

namespace BoundedFetch {
// A list or item page as UTF-8 text, cut at a NUL; empty when it did not come in time or
// in size, or when the address is no web address. Redirects are not followed.
QString page(const QString& url);
// A picture, following safe redirects; null when it did not come.
QPixmap picture(const QString& url);
}
