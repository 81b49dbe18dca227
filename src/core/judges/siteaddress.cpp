/*
 * Judges an answer of the site: whether it is a usable page, whether an address leads back to the
 * login address, and whether a page holds the form that posts there. holdsLoginForm() picks out
 * each form tag by pattern, resolves its action against the login address and leaves the verdict
 * to isLoginAddress(). Nothing here keeps state between calls.
 */
#include "core/judges/siteaddress.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {
QUrl normalised(const QUrl& url)
{
    QUrl u = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (u.path().isEmpty())
        u.setPath(QStringLiteral("/"));
    return u;
}

// Makes an unwritten port equal to the default one: https without a port and https with :443 both
// give 443. A scheme other than https falls back to 80.
int portOf(const QUrl& u)
{
    return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

QString attribute(const QString& tag, const QString& name)
{
    // The leading \s keeps "data-action" from being taken for "action". The name goes into the
    // pattern unescaped, so it must be plain letters.
    const QRegularExpression re(QStringLiteral("\\s%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))").arg(name),
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(tag);
    if (!m.hasMatch())
        return QString();
    for (int i = 1; i <= 3; ++i)
        if (m.capturedStart(i) >= 0)
            return m.captured(i);
    return QString();
}
}

bool SiteAddress::isLoginAddress(const QUrl& candidate, const QUrl& login)
{
    const QUrl x = normalised(candidate);
    const QUrl y = normalised(login);
    if (x.scheme().compare(y.scheme(), Qt::CaseInsensitive) != 0 || x.host().compare(y.host(), Qt::CaseInsensitive) != 0
        || portOf(x) != portOf(y) || x.path() != y.path())
        return false;
    // Order and extra items do not matter: for a login query "a=1", the candidate "b=2&a=1" passes
    // and "a=2" fails.
    const QList<QPair<QString, QString>> have = QUrlQuery(x).queryItems(QUrl::FullyDecoded);
    for (const auto& item : QUrlQuery(y).queryItems(QUrl::FullyDecoded))
        if (!have.contains(item))
            return false;
    return true;
}

bool SiteAddress::holdsLoginForm(const QString& html, const QString& loginUrl)
{
    static const QRegularExpression formTag(QStringLiteral("<form\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QUrl login(loginUrl);
    auto it = formTag.globalMatch(html);
    while (it.hasNext()) {
        const QString tag = it.next().captured(0);
        if (attribute(tag, QStringLiteral("method")).compare(QLatin1String("post"), Qt::CaseInsensitive) != 0)
            continue;
        const QString action = attribute(tag, QStringLiteral("action"));
        // An empty action would resolve to the login address itself, and any such POST form would
        // then count as the login form.
        if (action.isEmpty())
            continue;
        // The action may carry character references ("&amp;") like any attribute.
        QString decoded = action;
        decoded.replace(QLatin1String("&amp;"), QLatin1String("&"));
        if (isLoginAddress(login.resolved(QUrl(decoded)), login))
            return true;
    }
    return false;
}

QString SiteAddress::whyNotAPage(const SiteAnswer& answer, QString* html)
{
    // The transport comes first, since an answer cut short may still carry status 200. On this
    // exit and the next *html stays untouched; the later ones have already written it.
    if (!answer.whole())
        return answer.transportWhy();
    if (answer.httpStatus < 200 || answer.httpStatus >= 300)
        return QStringLiteral("HTTP %1").arg(answer.httpStatus);
    *html = beforeNul(answer.text);
    if (html->trimmed().isEmpty())
        return QStringLiteral("empty");
    if (html->contains(QString::fromUtf8("程序出错了")))
        return QStringLiteral("the site's error page");
    return QString();
}

QString SiteAddress::beforeNul(const QString& text)
{
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}
