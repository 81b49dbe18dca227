#pragma once
// Fetches outside the web session, each held to a deadline and a size cap (NetLimits).
#include "core/net/siteanswer.h"

#include <QPixmap>
#include <QString>

namespace BoundedFetch {
// A list or item page: its status, headers and body, the body decoded by its declared
// charset and cut at a NUL. Nothing came (cut set, status 0) when the address is no web
// address. Redirects are not followed.
SiteAnswer fetch(const QString& url);
// The same page's text alone; empty when it did not come in time or in size.
QString page(const QString& url);
// A picture, following safe redirects; null when it did not come.
QPixmap picture(const QString& url);
}
