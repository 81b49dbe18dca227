#include "core/settings/settingsformat.h"
#include "core/base/apppaths.h"
#include "core/settings/settingskeys.h"
#include "core/text/hexdigit.h"

#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

// The settings file is INI text as Qt writes it, read and written here so that no stored
// value ever reaches QVariant's stream decoder: a crafted "@Variant(" of any depth is text.
namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

void chopBlanks(QString& s, qsizetype floor)
{
    while (s.size() > floor && (s.back() == u' ' || s.back() == u'\t'))
        s.chop(1);
}

struct Unescaped {
    QString item;        // the value as one text (what Qt gives when there is no unquoted comma)
    QString exact;       // the whole value with its commas and inner spaces
    QStringList list;    // the elements, when an unquoted comma splits the value
    bool isList = false;
};

Unescaped unescapeValue(QByteArrayView v)
{
    Unescaped out;
    QString item;
    qsizetype itemFloor = 0;   // escapes and quotes protect what precedes them from trimming
    qsizetype exactFloor = 0;
    bool inQuotes = false;
    bool itemQuoted = false;
    qsizetype i = 0;
    while (i < v.size() && isBlank(v[i]))
        ++i;
    auto appendBoth = [&](const QString& t) {
        item += t;
        out.exact += t;
    };
    while (i < v.size()) {
        const char c = v[i];
        if (c == '\\') {
            if (++i >= v.size())
                break;
            const char e = v[i++];
            QString add;
            switch (e) {
            case 'a': add = QChar(u'\a'); break;
            case 'b': add = QChar(u'\b'); break;
            case 'f': add = QChar(u'\f'); break;
            case 'n': add = QChar(u'\n'); break;
            case 'r': add = QChar(u'\r'); break;
            case 't': add = QChar(u'\t'); break;
            case 'v': add = QChar(u'\v'); break;
            case '"': case '?': case '\'': case '\\': add = QChar(QLatin1Char(e)); break;
            case 'x': {
                if (i >= v.size() || hexDigitValue(v[i]) < 0)
                    break;
                char16_t code = 0;
                while (i < v.size() && hexDigitValue(v[i]) >= 0)
                    code = char16_t((code << 4) + hexDigitValue(v[i++]));
                add = QChar(code);
                break;
            }
            case '\n': case '\r':
                // A line continued on the next one.
                if (i < v.size() && (v[i] == '\n' || v[i] == '\r') && v[i] != e)
                    ++i;
                break;
            default:
                if (e >= '0' && e <= '7') {
                    char16_t code = char16_t(e - '0');
                    while (i < v.size() && v[i] >= '0' && v[i] <= '7')
                        code = char16_t((code << 3) + (v[i++] - '0'));
                    add = QChar(code);
                }
                break;
            }
            appendBoth(add);
            itemFloor = item.size();
            exactFloor = out.exact.size();
        } else if (c == '"') {
            ++i;
            itemQuoted = true;
            inQuotes = !inQuotes;
            itemFloor = item.size();
            exactFloor = out.exact.size();
            if (!inQuotes) {
                // Qt skips blanks after a closing quote; the exact text keeps inner ones.
                while (i < v.size() && isBlank(v[i]))
                    out.exact += QLatin1Char(v[i++]);
            }
        } else if (c == ',' && !inQuotes) {
            ++i;
            if (!itemQuoted)
                chopBlanks(item, itemFloor);
            out.list << item;
            out.isList = true;
            item.clear();
            itemFloor = 0;
            itemQuoted = false;
            out.exact += QLatin1Char(',');
            while (i < v.size() && isBlank(v[i]))
                out.exact += QLatin1Char(v[i++]);
        } else {
            qsizetype j = i + 1;
            while (j < v.size() && v[j] != '\\' && v[j] != '"' && v[j] != ',')
                ++j;
            appendBoth(QString::fromUtf8(v.sliced(i, j - i)));
            i = j;
        }
    }
    if (!itemQuoted)
        chopBlanks(item, itemFloor);
    chopBlanks(out.exact, exactFloor);
    if (out.isList)
        out.list << item;
    out.item = item;
    return out;
}

QString unescapeKey(QByteArrayView key)
{
    const QString text = QString::fromUtf8(key);
    QString out;
    for (qsizetype i = 0; i < text.size();) {
        const QChar ch = text.at(i);
        if (ch == u'\\') {
            out += u'/';
            ++i;
            continue;
        }
        if (ch == u'%' && i + 1 < text.size()) {
            const bool wide = text.at(i + 1) == u'U';
            const qsizetype first = i + (wide ? 2 : 1);
            const qsizetype digits = wide ? 4 : 2;
            bool ok = false;
            const ushort code = first + digits <= text.size() ? text.mid(first, digits).toUShort(&ok, 16) : 0;
            if (ok) {
                out += QChar(code);
                i = first + digits;
                continue;
            }
        }
        out += ch;
        ++i;
    }
    return out;
}

// The one variant older versions of this program wrote: a date, as a stream in Qt 4.0's
// layout (type 14, 32-bit Julian day). Its fixed size is checked; nothing is decoded.
QVariant legacyDate(const QString& inner)
{
    if (inner.size() != 8)
        return QVariant();
    QByteArray b;
    for (QChar c : inner) {
        if (c.unicode() > 0xff)
            return QVariant();
        b += char(c.unicode());
    }
    if (b.left(4) != QByteArray("\0\0\0\x0e", 4))
        return QVariant();
    const quint32 jd = (quint32(uchar(b[4])) << 24) | (quint32(uchar(b[5])) << 16) | (quint32(uchar(b[6])) << 8)
        | quint32(uchar(b[7]));
    const QDate date = QDate::fromJulianDay(jd);
    return date.isValid() ? QVariant(date) : QVariant();
}

QList<int> numbersIn(QStringView inner, int count)
{
    const QStringList parts = inner.toString().split(u' ');
    QList<int> out;
    if (parts.size() != count)
        return out;
    for (const QString& p : parts) {
        bool ok = false;
        out << p.toInt(&ok);
        if (!ok)
            return {};
    }
    return out;
}

QVariant scalarValue(const QString& s)
{
    if (!s.startsWith(u'@'))
        return s;
    if (s.startsWith(QLatin1String("@@")))
        return s.mid(1);
    if (!s.endsWith(u')'))
        return s;
    auto inner = [&s](qsizetype head) { return QStringView(s).sliced(head).chopped(1); };
    if (s == QLatin1String("@Invalid()"))
        return QVariant();
    if (s.startsWith(QLatin1String("@ByteArray(")))
        return inner(11).toLatin1();
    if (s.startsWith(QLatin1String("@String(")))
        return inner(8).toString();
    if (s.startsWith(QLatin1String("@Variant("))) {
        const QVariant date = legacyDate(inner(9).toString());
        return date.isValid() ? date : QVariant(s);
    }
    if (s.startsWith(QLatin1String("@Rect("))) {
        const QList<int> n = numbersIn(inner(6), 4);
        return n.size() == 4 ? QVariant(QRect(n[0], n[1], n[2], n[3])) : QVariant(s);
    }
    if (s.startsWith(QLatin1String("@Size("))) {
        const QList<int> n = numbersIn(inner(6), 2);
        return n.size() == 2 ? QVariant(QSize(n[0], n[1])) : QVariant(s);
    }
    if (s.startsWith(QLatin1String("@Point("))) {
        const QList<int> n = numbersIn(inner(7), 2);
        return n.size() == 2 ? QVariant(QPoint(n[0], n[1])) : QVariant(s);
    }
    return s;
}

QVariant listValue(const QStringList& list)
{
    QStringList out;
    for (const QString& e : list)
        out << (e.startsWith(QLatin1String("@@")) ? e.mid(1) : e);
    return out;
}

// Text is UTF-8 without control bytes other than tab and line ends.
QString textFault(QByteArrayView data)
{
    for (qsizetype i = 0; i < data.size(); ++i) {
        const uchar c = uchar(data[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            return QStringLiteral("not text: byte 0x%1 at offset %2").arg(c, 2, 16, QLatin1Char('0')).arg(i);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(data);
    Q_UNUSED(decoded)
    if (utf8.hasError())
        return QStringLiteral("not text: the bytes are not UTF-8");
    return QString();
}

// The end of one logical line from pos: an unquoted line end, or an unquoted ';' (a comment
// follows). equals is the first unquoted '=' or -1.
qsizetype lineEnd(QByteArrayView data, qsizetype pos, qsizetype& equals)
{
    bool inQuotes = false;
    equals = -1;
    qsizetype i = pos;
    while (i < data.size()) {
        const char c = data[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes && (c == '\n' || c == '\r' || c == ';'))
            return i;
        else if (!inQuotes && c == '=' && equals < 0)
            equals = i;
        ++i;
    }
    return qMin(i, data.size());
}

// Values as Qt's INI writer stores them.
void escapeText(const QString& text, QByteArray& out)
{
    const bool binary = text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("))
        || text.startsWith(QLatin1String("@DateTime("));
    const qsizetype start = out.size();
    bool quote = false;
    bool escapeHexNext = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch == u';' || ch == u',' || ch == u'=')
            quote = true;
        if (escapeHexNext && ch < 0x80 && hexDigitValue(char(ch)) >= 0) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeHexNext = false;
        switch (ch) {
        case u'\0': out += "\\0"; escapeHexNext = true; break;
        case u'\a': out += "\\a"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\v': out += "\\v"; break;
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        default:
            // DEL too: the reader refuses it raw, as it refuses the other control bytes.
            if (ch < 0x20 || ch == 0x7f || (ch > 0x7f && binary)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeHexNext = true;
            } else if (binary) {
                out += char(ch);
            } else if (QChar::isHighSurrogate(ch) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += text.mid(i, 2).toUtf8();
                ++i;
            } else {
                out += QString(QChar(ch)).toUtf8();
            }
        }
    }
    if (quote || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString storedText(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        return QStringLiteral("@ByteArray(") + QLatin1String(v.toByteArray()) + u')';
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    case QMetaType::QSize:
        return QStringLiteral("@Size(%1 %2)").arg(v.toSize().width()).arg(v.toSize().height());
    case QMetaType::QPoint:
        return QStringLiteral("@Point(%1 %2)").arg(v.toPoint().x()).arg(v.toPoint().y());
    default: {
        QString text = v.toString();
        if (text.contains(QChar::Null))
            return QStringLiteral("@String(") + text + u')';
        if (text.startsWith(u'@'))
            text.prepend(u'@');
        return text;
    }
    }
}

void escapeKey(const QString& key, QByteArray& out)
{
    for (QChar qc : key) {
        const char16_t ch = qc.unicode();
        if (ch == u'/')
            out += '\\';
        else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_'
                 || ch == u'-' || ch == u'.')
            out += char(ch);
        else if (ch <= 0xff)
            out += '%' + QByteArray::number(ch, 16).toUpper().rightJustified(2, '0');
        else
            out += "%U" + QByteArray::number(ch, 16).toUpper().rightJustified(4, '0');
    }
}

bool readFormat(QIODevice& device, QSettings::SettingsMap& map)
{
    const StoredSettings stored = parseSettingsText(device.readAll());
    for (auto it = stored.keys.cbegin(); it != stored.keys.cend(); ++it) {
        // A text key stays the exact text: as a list, the next save of any other key would
        // write it back joined with ", " ("ids=1,2" becoming "ids=1, 2").
        const bool text = std::any_of(settingSpecs().cbegin(), settingSpecs().cend(), [&](const SettingSpec& s) {
            return s.form == StoredForm::Text && it.key() == QLatin1String(s.key);
        });
        map.insert(it.key(), text && it->value.typeId() == QMetaType::QStringList ? QVariant(it->text) : it->value);
    }
    return stored.fault.isEmpty();
}

bool writeFormat(QIODevice& device, const QSettings::SettingsMap& map)
{
    QMap<QString, QList<QPair<QString, QVariant>>> sections;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].append({slash < 0 ? it.key() : it.key().mid(slash + 1), it.value()});
    }
    QByteArray text;
    for (auto s = sections.cbegin(); s != sections.cend(); ++s) {
        if (!text.isEmpty())
            text += '\n';
        QByteArray name;
        escapeKey(s.key(), name);
        if (name.isEmpty())
            name = "General";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            name = "%General";
        text += '[' + name + "]\n";
        for (const auto& [key, value] : s.value()) {
            escapeKey(key, text);
            text += '=';
            if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
                const QVariantList items = value.toList();
                if (items.isEmpty())
                    text += "@Invalid()";
                for (qsizetype i = 0; i < items.size(); ++i) {
                    if (i > 0)
                        text += ", ";
                    escapeText(storedText(items.at(i)), text);
                }
            } else {
                escapeText(storedText(value), text);
            }
            text += '\n';
        }
    }
    return device.write(text) == text.size();
}

QSettings::Format settingsFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("xdv"), readFormat, writeFormat);
    return format;
}
}

StoredSettings parseSettingsText(const QByteArray& bytes)
{
    StoredSettings out;
    QByteArrayView data(bytes);
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);
    out.fault = textFault(data);
    if (!out.fault.isEmpty())
        return out;
    QString section;
    int lineNumber = 1;
    qsizetype pos = 0;
    while (pos < data.size()) {
        const char c = data[pos];
        if (c == '\n') {
            ++lineNumber;
            ++pos;
            continue;
        }
        if (isBlank(c) || c == '\r') {
            ++pos;
            continue;
        }
        if (c == ';') {
            while (pos < data.size() && data[pos] != '\n' && data[pos] != '\r')
                ++pos;
            continue;
        }
        qsizetype equals = -1;
        const qsizetype end = lineEnd(data, pos, equals);
        const qsizetype start = pos;
        const QByteArrayView line = data.sliced(start, end - start);
        lineNumber += int(line.count('\n'));
        pos = end;
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close < 0) {
                out.fault = QStringLiteral("format error: line %1 opens a section without \"]\"").arg(lineNumber);
                return out;
            }
            const QByteArrayView name = line.sliced(1, close - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QStringLiteral("General/");
            else
                section = unescapeKey(name) + u'/';
            continue;
        }
        if (equals < 0) {
            out.fault = QStringLiteral("format error: line %1 has no \"=\"").arg(lineNumber);
            return out;
        }
        const QString key = section + unescapeKey(data.sliced(start, equals - start).trimmed());
        const Unescaped value = unescapeValue(data.sliced(equals + 1, end - equals - 1));
        out.keys.insert(key, value.isList ? StoredValue{value.exact, listValue(value.list)}
                                          : StoredValue{value.item, scalarValue(value.item)});
    }
    return out;
}

StoredSettings readSettingsFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        StoredSettings out;
        out.fault = QStringLiteral("can't be opened: %1").arg(file.errorString());
        return out;
    }
    return parseSettingsText(file.readAll());
}

std::unique_ptr<QSettings> openSettingsFileAt(const QString& path)
{
    return std::make_unique<QSettings>(path, settingsFormat());
}

std::unique_ptr<QSettings> openSettingsFile()
{
    return openSettingsFileAt(AppPaths::settingsFile());
}
