#include "core/judges/listpage.h"
#include "core/judges/siteaddress.h"
#include "core/text/hexdigit.h"
#include "core/text/textbetween.h"

namespace {
const char kItemSplit[] = "<img class=\"tryimg dbd";
const char kPagerMark[] = "pan>/<span>";
}

QString ListPage::fillTemplate(const QString& listTemplate, const QString& direction, int category, int sortKind)
{
    // One scan, so a value never meets a later placeholder, and "%20", "%2C" or "%3D" of
    // the address stay: a digit followed by a hex digit is a percent-escape, not a placeholder.
    const QString values[] = {direction, category == 0 ? QString() : QString::number(category), QString::number(sortKind)};
    const qsizetype n = listTemplate.size();
    QString url;
    url.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = listTemplate.at(i);
        if (c == QLatin1Char('%') && i + 1 < n) {
            const char16_t digit = listTemplate.at(i + 1).unicode();
            const bool escape = i + 2 < n && 0 <= hexDigitValue(listTemplate.at(i + 2).unicode());
            if (digit >= u'1' && digit <= u'3' && !escape) {
                url += values[digit - u'1'];
                ++i;
                continue;
            }
        }
        url += c;
    }
    return url;
}

QString ListPage::pageAddress(const QString& filled, int page)
{
    QString url = filled;
    return url.replace(QLatin1String("&pg=1"), QLatin1String("&pg=") + QString::number(page));
}

int ListPage::pagerTotal(const QString& html)
{
    const QString startMark = QString::fromLatin1(kPagerMark);
    const qsizetype start = html.indexOf(startMark);
    if (start < 0)
        return 0;
    const qsizetype end = html.indexOf(QLatin1String("</span></"), start);
    if (end <= start)
        return 0;
    const qsizetype from = start + startMark.size();
    return qMax(0, html.mid(from, end - from).toInt());
}

int ListPage::pagesToWalk(int pagerTotal, bool limit, const QString& limitText)
{
    int count = pagerTotal;
    if (limit) {
        const int most = limitText.trimmed().toInt();
        if (most < count)
            count = most;
    }
    return qMax(0, count);
}

int ListPage::pagerCurrent(const QString& html)
{
    const qsizetype start = html.indexOf(QLatin1String(kPagerMark));
    // "<span>7</span>/<span>37</span></": the current page's span closes right before the mark.
    if (start < 3 || html.mid(start - 3, 3) != QLatin1String("</s"))
        return 0;
    const qsizetype close = start - 3;
    const qsizetype open = html.lastIndexOf(QLatin1String("<span>"), close);
    if (open < 0)
        return 0;
    const qsizetype from = open + 6;
    return qMax(0, html.mid(from, close - from).trimmed().toInt());
}

QStringList ListPage::itemParts(const QString& html)
{
    QStringList parts = html.split(QString::fromUtf8(kItemSplit), Qt::KeepEmptyParts);
    parts.removeFirst();
    return parts;
}

QString ListPage::itemPath(const QString& part)
{
    return textBetween(part, QStringLiteral("<a href=\"/"), QStringLiteral("\" tar"));
}

QString ListPage::itemId(const QString& part)
{
    return itemPath(part).remove(QLatin1String(".html"));
}

ListPageVerdict ListPage::judge(const SiteAnswer& answer, int askedPage)
{
    ListPageVerdict v;
    QString html;
    v.why = SiteAddress::whyNotAPage(answer, &html);
    if (!v.why.isEmpty())
        return v;
    v.total = pagerTotal(html);
    v.servedPage = pagerCurrent(html);
    if (v.total < 1) {
        v.kind = ListPageVerdict::Kind::NoPager;
        return v;
    }
    if (v.servedPage > 0 && v.servedPage != askedPage) {
        // A site that clamps the page number shows its last page for one past the end; any
        // other page than the one asked is a cache or a proxy answering for it.
        if (askedPage > v.total && v.servedPage == v.total) {
            v.kind = ListPageVerdict::Kind::PastEnd;
            return v;
        }
        v.why = QStringLiteral("the site served page %1 for page %2").arg(v.servedPage).arg(askedPage);
        return v;
    }
    v.kind = ListPageVerdict::Kind::Read;
    v.parts = itemParts(html);
    return v;
}
