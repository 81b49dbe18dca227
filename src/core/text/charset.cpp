#include "core/text/charset.h"

#include <QList>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {
// The decoder decode() uses: BOM, header, <meta>, UTF-8, in that order.
QStringDecoder decoderFor(const QByteArray& body, const QByteArray& contentType)
{
    if (const auto bom = QStringConverter::encodingForData(body); bom)
        return QStringDecoder(*bom);
    const QByteArray declared = Charset::ofContentType(contentType);
    if (!declared.isEmpty()) {
        QStringDecoder byHeader(declared.constData());
        if (byHeader.isValid())
            return byHeader;
    }
    // Finds a <meta> charset, or gives UTF-8 when there is none.
    QStringDecoder byMeta = QStringDecoder::decoderForHtml(body);
    if (byMeta.isValid())
        return byMeta;
    return QStringDecoder(QStringDecoder::Utf8);
}
}

QByteArray Charset::ofContentType(const QByteArray& contentType)
{
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray p = part.trimmed();
        if (!p.toLower().startsWith("charset="))
            continue;
        QByteArray value = p.mid(8).trimmed();
        // The size test keeps a lone quote from serving as both opening and closing quote.
        if (value.size() >= 2 && (value.startsWith('"') || value.startsWith('\'')) && value.endsWith(value.at(0)))
            value = value.mid(1, value.size() - 2);
        return value.trimmed();
    }
    return QByteArray();
}

QByteArray Charset::declared(const QByteArray& body, const QByteArray& contentType)
{
    const QByteArray byHeader = ofContentType(contentType);
    if (!byHeader.isEmpty())
        return byHeader;
    // decoderForHtml() falls back to UTF-8 when the page names nothing: look for a name first.
    static const QRegularExpression meta(QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?([A-Za-z0-9_.:-]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = meta.match(QString::fromLatin1(body.left(4096)));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

QString Charset::decode(const QByteArray& body, const QByteArray& contentType)
{
    QStringDecoder decoder = decoderFor(body, contentType);
    return decoder.decode(body);
}

bool Charset::decodesCleanly(const QByteArray& body, const QByteArray& contentType)
{
    QStringDecoder decoder = decoderFor(body, contentType);
    // The decoder runs only when its result is turned into a QString, so this unused text is what
    // gives hasError() something to report.
    const QString text = decoder.decode(body);
    Q_UNUSED(text);
    return !decoder.hasError();
}
