#include "core/judges/itempage.h"
#include "core/judges/siteaddress.h"
#include "core/text/hexdigit.h"
#include "core/text/textbetween.h"

namespace {

QString cut(const QString& html, const char* start, const char* end)
{
    return textBetween(html, QString::fromUtf8(start), QString::fromUtf8(end));
}
}

bool ItemDetails::complete() const
{
    return !name.isEmpty() && !thumbnail.isEmpty() && !refund.isEmpty() && !value.isEmpty() && !copies.isEmpty()
        && !link.isEmpty();
}

QString ItemPage::decodeEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    constexpr qsizetype kLongestReference = 12;   // "&#x0010FFFF;"
    const qsizetype n = text.size();
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('&')) {
            out += c;
            continue;
        }
        qsizetype semi = -1;
        for (qsizetype j = i + 1; j < n && j - i < kLongestReference; ++j) {
            if (text.at(j) == QLatin1Char(';')) {
                semi = j;
                break;
            }
        }
        const QString ref = semi < 0 ? QString() : text.mid(i + 1, semi - i - 1);
        QString decoded;
        if (ref.startsWith(QLatin1Char('#')) && ref.size() > 1) {
            const bool hex = ref.at(1) == QLatin1Char('x') || ref.at(1) == QLatin1Char('X');
            const QString digits = ref.mid(hex ? 2 : 1);
            bool ok = !digits.isEmpty();
            for (const QChar d : digits)
                ok = ok && (hex ? 0 <= hexDigitValue(d.unicode()) : (d >= QLatin1Char('0') && d <= QLatin1Char('9')));
            if (ok) {
                uint code = digits.toUInt(&ok, hex ? 16 : 10);
                if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    code = 0xFFFD;
                const char32_t cp = code;
                decoded = QString::fromUcs4(&cp, 1);
            }
        } else if (ref == QLatin1String("amp")) {
            decoded = QStringLiteral("&");
        } else if (ref == QLatin1String("lt")) {
            decoded = QStringLiteral("<");
        } else if (ref == QLatin1String("gt")) {
            decoded = QStringLiteral(">");
        } else if (ref == QLatin1String("quot")) {
            decoded = QStringLiteral("\"");
        } else if (ref == QLatin1String("apos")) {
            decoded = QStringLiteral("'");
        } else if (ref == QLatin1String("nbsp")) {
            // A plain space, so a keyword typed with a space still matches.
            decoded = QStringLiteral(" ");
        }
        if (decoded.isEmpty()) {
            out += c;   // not a reference we know: the text stands as it is
            continue;
        }
        out += decoded;
        i = semi;
    }
    return out;
}

ItemDetails ItemPage::readDetails(const QString& page)
{
    // The engine serialises the page again, the fetch hands it over as sent: the two escape
    // differently, so every field is read with its character references decoded.
    auto field = [&page](const char* start, const char* end) { return decodeEntities(cut(page, start, end)).trimmed(); };
    ItemDetails d;
    d.name = field("h2 title=\"", "\">");
    d.thumbnail = field("\"bdPic\": \"", "\",");
    d.value = field("商品价值：<strong>", "</strong>");
    d.refund = field("返还金额：<strong>", "</strong>");
    d.copies = field("ng class=\"af\">", "</strong>");
    d.applicants = field("已关注，<em>", "</em");
    d.link = field("bdUrl\": \"", "\",");
    return d;
}

bool ItemPage::hasName(const QString& html)
{
    return !cut(html, "h2 title=\"", "\">").trimmed().isEmpty();
}

ItemPageVerdict ItemPage::judge(const SiteAnswer& answer, const QString& loginUrl)
{
    ItemPageVerdict v;
    const QUrl login(loginUrl);
    const int status = answer.httpStatus;
    if (answer.transport == SiteAnswer::Transport::CrossOrigin) {
        v.why = answer.transportWhy();
        return v;
    }
    // A redirect is a redirect whatever its body, and the status says it before the body.
    if (status >= 300 && status < 400) {
        if (answer.redirect.isValid() && SiteAddress::isLoginAddress(answer.redirect, login)) {
            v.kind = ItemPageVerdict::Kind::LoginPage;
            v.why = QStringLiteral("the login page");
            return v;
        }
        v.why = QStringLiteral("HTTP %1").arg(status);
        return v;
    }
    if (status == 401 || status == 403) {
        v.kind = ItemPageVerdict::Kind::LoginPage;
        v.why = QStringLiteral("HTTP %1").arg(status);
        return v;
    }
    QString html;
    v.why = SiteAddress::whyNotAPage(answer, &html);
    if (!v.why.isEmpty())
        return v;
    v.details = readDetails(html);
    // Followed to the login address, or the login form where the item should be.
    if (v.details.name.isEmpty()
        && (SiteAddress::isLoginAddress(answer.url, login) || SiteAddress::holdsLoginForm(html, loginUrl))) {
        v.kind = ItemPageVerdict::Kind::LoginPage;
        v.why = QStringLiteral("the login page");
        return v;
    }
    v.kind = v.details.complete() ? ItemPageVerdict::Kind::Read : ItemPageVerdict::Kind::Unreadable;
    return v;
}
