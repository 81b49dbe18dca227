#include "core/settings/siteroot.h"

#include <QUrl>

std::optional<SiteRoot::Refusal> SiteRoot::refusal(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return Refusal{QStringLiteral("请填写网站地址"), QStringLiteral("no address")};
    const QUrl url(t, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return Refusal{QStringLiteral("网站地址要以 http:// 或 https:// 开头"), QStringLiteral("only http and https addresses")};
    if (!url.isValid() || url.host().isEmpty())
        return Refusal{QStringLiteral("这不是一个网址"), QStringLiteral("not a web address")};
    // The pages' paths are added to the root: a query or fragment would end up in their middle.
    if (url.hasQuery() || url.hasFragment())
        return Refusal{QStringLiteral("网站地址不能带“?”或“#”及其后面的部分"), QStringLiteral("a site's root has no query or fragment")};
    // The address is logged and shown: no password in it.
    if (!url.userInfo().isEmpty())
        return Refusal{QStringLiteral("网站地址不能含用户名或密码"), QStringLiteral("no user name or password in the address")};
    return std::nullopt;
}

QString SiteRoot::normalised(const QString& text)
{
    QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url.toString();
}
