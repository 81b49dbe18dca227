/*
 * Accepts an address only if QUrl parses it with a host and an http or https scheme, in any letter
 * case.
 */
#include "core/net/webaddress.h"

#include <QUrl>

QString webAddress(const QString& url)
{
    const QString text = url.trimmed();
    const QUrl parsed(text);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || parsed.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return QString();
    return url;
}
