#include "core/text/plaintext.h"

#include <QRegularExpression>

namespace {
// The named entities Qt's escaping and the site's pages use; any other stays as written.
QString namedEntity(QStringView name)
{
    if (name == u"lt")
        return QStringLiteral("<");
    if (name == u"gt")
        return QStringLiteral(">");
    if (name == u"amp")
        return QStringLiteral("&");
    if (name == u"quot")
        return QStringLiteral("\"");
    if (name == u"apos")
        return QStringLiteral("'");
    if (name == u"nbsp")
        return QStringLiteral(" ");
    return QString();
}

QString numericEntity(QStringView digits, int base)
{
    bool ok = false;
    const uint code = digits.toUInt(&ok, base);
    // No control characters and no surrogates out of a message.
    if (!ok || code < 0x20 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return QString();
    const char32_t c = code;
    return QString::fromUcs4(&c, 1);
}
}

QString plainFromRich(const QString& richText)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression entity(QStringLiteral("&(#[0-9]{1,7}|#[xX][0-9A-Fa-f]{1,6}|[A-Za-z]{2,8});"));
    QString text = richText;
    text.remove(tag);
    // One pass: "&amp;lt;" is the text "&lt;", not "<".
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (auto m = entity.globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch hit = m.next();
        const QStringView name = hit.capturedView(1);
        QString replaced;
        if (name.startsWith(u"#x") || name.startsWith(u"#X"))
            replaced = numericEntity(name.mid(2), 16);
        else if (name.startsWith(u'#'))
            replaced = numericEntity(name.mid(1), 10);
        else
            replaced = namedEntity(name);
        if (replaced.isEmpty())
            continue;
        out += QStringView(text).mid(at, hit.capturedStart() - at);
        out += replaced;
        at = hit.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out.trimmed();
}
