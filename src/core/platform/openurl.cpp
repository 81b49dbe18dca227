#include "core/platform/openurl.h"

#include <QDebug>
#include <QDesktopServices>

namespace {
std::function<bool(const QUrl&)>& opener()
{
    static std::function<bool(const QUrl&)> o;
    return o;
}
}

bool ExternalUrl::acceptable(const QUrl& url, const QStringList& allowedSchemes)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (!allowedSchemes.contains(scheme, Qt::CaseInsensitive))
        return false;
    // A web link without a host would be resolved by the desktop in surprising ways.
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && url.host().isEmpty())
        return false;
    return true;
}

void ExternalUrl::setOpenerForTesting(std::function<bool(const QUrl&)> o)
{
    opener() = std::move(o);
}

bool openExternalUrl(const QUrl& url, const QStringList& allowedSchemes)
{
    if (!ExternalUrl::acceptable(url, allowedSchemes)) {
        // User info may hold a password; it never reaches the log.
        qDebug() << "link refused" << url.toDisplayString(QUrl::RemoveUserInfo);
        return false;
    }
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}
