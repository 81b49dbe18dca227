#include "core/settings/settingsformat.h"
#include "core/settings/settingskeys.h"
#include "core/text/hexdigit.h"

#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSize>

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
    // Day 0 is how Qt writes the null date (and reads it back as one), not 4714 BC.
    if (jd == 0)
        return QVariant(QDate());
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

int lineAt(QByteArrayView data, qsizetype offset)
{
    return int(data.first(offset).count('\n')) + 1;
}

// The offset of the first byte that is not part of well-formed UTF-8, or -1.
qsizetype firstNonUtf8(QByteArrayView data)
{
    qsizetype i = 0;
    while (i < data.size()) {
        const uchar c = uchar(data[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more = 0;
        char32_t code = 0;
        char32_t least = 0;
        if ((c & 0xe0) == 0xc0) {
            more = 1;
            code = c & 0x1f;
            least = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            more = 2;
            code = c & 0x0f;
            least = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            more = 3;
            code = c & 0x07;
            least = 0x10000;
        } else {
            return i;
        }
        for (int k = 1; k <= more; ++k) {
            if (i + k >= data.size() || (uchar(data[i + k]) & 0xc0) != 0x80)
                return i;
            code = (code << 6) | (uchar(data[i + k]) & 0x3f);
        }
        if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return i;
        i += more + 1;
    }
    return -1;
}

// Text is UTF-8 without control bytes other than tab and line ends; DEL is text, as Qt
// writes it raw.
SettingsFault textFault(QByteArrayView data)
{
    SettingsFault fault;
    for (qsizetype i = 0; i < data.size(); ++i) {
        const uchar c = uchar(data[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            fault.kind = SettingsFault::Kind::ControlByte;
            fault.line = lineAt(data, i);
            fault.byte = c;
            return fault;
        }
    }
    if (const qsizetype bad = firstNonUtf8(data); bad >= 0) {
        fault.kind = SettingsFault::Kind::NotUtf8;
        fault.line = lineAt(data, bad);
    }
    return fault;
}

bool isLineBreak(char c)
{
    return c == '\n' || c == '\r';
}

// After the line end at pos ("\n", "\r\n" or "\r"); pos itself when there is none.
qsizetype pastLineBreak(QByteArrayView data, qsizetype pos)
{
    if (pos < data.size() && data[pos] == '\r')
        ++pos;
    else if (pos < data.size() && data[pos] == '\n')
        return pos + 1;
    else
        return pos;
    if (pos < data.size() && data[pos] == '\n')
        ++pos;
    return pos;
}

// The end of one logical line from pos: an unquoted line end, or an unquoted ';' (a comment
// follows). A backslash takes the next character, a whole "\r\n" included, so an escaped line
// end continues the line. equals is the first unquoted '=' or -1; unclosed tells a quote that
// runs to the end of the text.
qsizetype lineEnd(QByteArrayView data, qsizetype pos, qsizetype& equals, bool& unclosed, bool& dangling)
{
    bool inQuotes = false;
    unclosed = false;
    dangling = false;
    equals = -1;
    qsizetype i = pos;
    while (i < data.size()) {
        const char c = data[i];
        if (c == '\\') {
            dangling = i + 1 >= data.size();
            i = (i + 1 < data.size() && isLineBreak(data[i + 1])) ? pastLineBreak(data, i + 1) : i + 2;
            continue;
        }
        if (c == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes && (isLineBreak(c) || c == ';'))
            return i;
        else if (!inQuotes && c == '=' && equals < 0)
            equals = i;
        ++i;
    }
    unclosed = inQuotes;
    return qMin(i, data.size());
}

// The start of the next line at or after pos (the rest of the line is a comment); open tells
// a line that no line end closes.
qsizetype nextLine(QByteArrayView data, qsizetype pos, bool& open)
{
    while (pos < data.size() && !isLineBreak(data[pos]))
        ++pos;
    open = pos >= data.size();
    return pastLineBreak(data, pos);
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
            // DEL too, so that an editor shows it; both readers take either form.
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

// The text of a value as Qt's INI writer stores it; a list joins its elements with ", ".
QByteArray encodeValue(const QVariant& value)
{
    QByteArray text;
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
    return text;
}

QByteArray sectionHeader(const QString& section)
{
    QByteArray name;
    escapeKey(section, name);
    if (name.isEmpty())
        return "[General]";
    if (name.compare("general", Qt::CaseInsensitive) == 0)
        return "[%General]";
    return '[' + name + ']';
}

// Where a new key line for prefix goes: after the last key line of the last section of that
// name; none when the text has no such section.
const StoredSection* insertionPoint(const StoredSettings& stored, const QString& prefix)
{
    for (auto s = stored.sections.crbegin(); s != stored.sections.crend(); ++s) {
        if (s->prefix == prefix)
            return &*s;
    }
    return nullptr;
}

// What ends a line no line end closed: one line end, and another when the first would not end
// it (after a backslash it is a continuation; after the "\r" of an escaped line end, a "\n"
// joins that one).
QByteArray closing(const QByteArray& text, qsizetype at, const QByteArray& lineBreak)
{
    const char last = at > 0 ? text.at(at - 1) : '\0';
    return last == '\\' || last == '\r' ? lineBreak + lineBreak : lineBreak;
}
}

QString SettingsFault::english() const
{
    switch (kind) {
    case Kind::None: return QString();
    case Kind::CantOpen: return QStringLiteral("it can't be opened: %1").arg(systemText);
    case Kind::NotUtf8: return QStringLiteral("line %1 is not UTF-8 text").arg(line);
    case Kind::ControlByte:
        return QStringLiteral("line %1 holds the control byte 0x%2").arg(line).arg(byte, 2, 16, QLatin1Char('0'));
    case Kind::SectionUnclosed: return QStringLiteral("line %1 opens a section without \"]\"").arg(line);
    case Kind::QuoteUnclosed: return QStringLiteral("line %1 opens a quote that is never closed").arg(line);
    case Kind::NoEquals: return QStringLiteral("line %1 has no \"=\"").arg(line);
    }
    return QString();
}

QString SettingsFault::chinese() const
{
    switch (kind) {
    case Kind::None: return QString();
    case Kind::CantOpen: return QStringLiteral("无法打开：%1").arg(systemText);
    case Kind::NotUtf8: return QStringLiteral("第%1行不是UTF-8文字").arg(line);
    case Kind::ControlByte:
        return QStringLiteral("第%1行含有控制字符0x%2").arg(line).arg(byte, 2, 16, QLatin1Char('0'));
    case Kind::SectionUnclosed: return QStringLiteral("第%1行的节名缺少“]”").arg(line);
    case Kind::QuoteUnclosed: return QStringLiteral("第%1行的引号没有结束").arg(line);
    case Kind::NoEquals: return QStringLiteral("第%1行缺少“=”").arg(line);
    }
    return QString();
}

StoredSettings parseSettingsText(const QByteArray& bytes)
{
    StoredSettings out;
    const QByteArrayView data(bytes);
    const qsizetype bodyStart = data.startsWith("\xef\xbb\xbf") ? 3 : 0;
    out.fault = textFault(data.sliced(bodyStart));
    if (!out.fault.isNone())
        return out;
    out.sections.push_back({QString(), bodyStart, bodyStart});
    QString section;
    qsizetype pos = bodyStart;
    auto fail = [&](SettingsFault::Kind kind, qsizetype at) {
        out.fault.kind = kind;
        out.fault.line = lineAt(data.sliced(bodyStart), at - bodyStart);
        out.keys.clear();
        return out;
    };
    while (pos < data.size()) {
        const char c = data[pos];
        if (isBlank(c) || isLineBreak(c)) {
            ++pos;
            continue;
        }
        // Qt itself takes ";" for a comment; "#" lines are what people write in INI files.
        if (c == ';' || c == '#') {
            pos = nextLine(data, pos, out.endsOpen);
            out.endsInEscape = false;
            continue;
        }
        qsizetype equals = -1;
        bool unclosed = false;
        const qsizetype start = pos;
        const qsizetype end = lineEnd(data, pos, equals, unclosed, out.endsInEscape);
        // Qt would take the rest of the file, sections and all, into this one value.
        if (unclosed)
            return fail(SettingsFault::Kind::QuoteUnclosed, start);
        const QByteArrayView line = data.sliced(start, end - start);
        pos = nextLine(data, end, out.endsOpen);
        if (line.startsWith('[')) {
            const qsizetype close = line.indexOf(']');
            if (close < 0)
                return fail(SettingsFault::Kind::SectionUnclosed, start);
            const QByteArrayView name = line.sliced(1, close - 1).trimmed();
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                section.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                section = QStringLiteral("General/");
            else
                section = unescapeKey(name) + u'/';
            out.sections.push_back({section, pos, pos, out.endsOpen});
            continue;
        }
        if (equals < 0)
            return fail(SettingsFault::Kind::NoEquals, start);
        StoredEntry entry;
        entry.key = section + unescapeKey(data.sliced(start, equals - start).trimmed());
        entry.lineStart = start;
        entry.valueStart = equals + 1;
        while (entry.valueStart < end && isBlank(data[entry.valueStart]))
            ++entry.valueStart;
        entry.valueEnd = end;
        while (entry.valueEnd > entry.valueStart && isBlank(data[entry.valueEnd - 1]))
            --entry.valueEnd;
        entry.lineEnd = pos;
        out.keys.insert(entry.key, decodeSettingValue(data.sliced(equals + 1, end - equals - 1).toByteArray()));
        out.entries.push_back(entry);
        out.sections.back().lastLineEnd = pos;
        out.sections.back().lastLineOpen = out.endsOpen;
    }
    return out;
}

StoredSettings readSettingsFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        StoredSettings out;
        out.fault.kind = SettingsFault::Kind::CantOpen;
        out.fault.systemText = file.errorString();
        return out;
    }
    return parseSettingsText(file.readAll());
}

QVariant settingValue(const QString& key, const StoredValue& stored)
{
    if (stored.value.typeId() != QMetaType::QStringList)
        return stored.value;
    const bool text = std::any_of(settingSpecs().cbegin(), settingSpecs().cend(), [&](const SettingSpec& s) {
        return (s.form == StoredForm::Text || s.form == StoredForm::SealedText) && key == QLatin1String(s.key);
    });
    return text ? QVariant(stored.text) : stored.value;
}

QByteArray encodeSettingValue(const QVariant& value)
{
    return encodeValue(value);
}

StoredValue decodeSettingValue(const QByteArray& stored)
{
    const Unescaped value = unescapeValue(stored);
    return value.isList ? StoredValue{value.exact, listValue(value.list)} : StoredValue{value.item, scalarValue(value.item)};
}

QByteArray withSetting(const QByteArray& text, const QString& key, const std::optional<QVariant>& value)
{
    return withStoredSetting(text, key, value ? std::optional<QByteArray>(encodeValue(*value)) : std::nullopt);
}

QByteArray storedValueText(const QByteArray& text, const StoredEntry& entry)
{
    return text.mid(entry.valueStart, entry.valueEnd - entry.valueStart);
}

QByteArray withStoredSetting(const QByteArray& text, const QString& key, const std::optional<QByteArray>& value)
{
    const StoredSettings stored = parseSettingsText(text);
    Q_ASSERT(stored.fault.isNone());
    QByteArray out = text;
    if (!value) {
        // Every line of the key, from the last, so the earlier offsets stay right.
        for (auto e = stored.entries.crbegin(); e != stored.entries.crend(); ++e) {
            if (e->key == key)
                out.remove(e->lineStart, e->lineEnd - e->lineStart);
        }
        return out;
    }
    const QByteArray& encoded = *value;
    // Of a key written twice the reader takes the last line; that is the one to change.
    for (auto e = stored.entries.crbegin(); e != stored.entries.crend(); ++e) {
        if (e->key == key)
            return out.replace(e->valueStart, e->valueEnd - e->valueStart, encoded);
    }
    const QByteArray lineBreak = text.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    const qsizetype slash = key.indexOf(u'/');
    const QString section = slash < 0 ? QString() : key.left(slash);
    QByteArray line;
    escapeKey(slash < 0 ? key : key.mid(slash + 1), line);
    line += '=' + encoded + lineBreak;
    const StoredSection* place = insertionPoint(stored, section.isEmpty() ? QString() : section + u'/');
    // A backslash that ends the text escapes nothing; before a line end it would escape that.
    if (stored.endsInEscape && (!place || place->lastLineEnd == out.size()))
        out.chop(1);
    if (place) {
        const qsizetype at = qMin(place->lastLineEnd, out.size());
        if (place->lastLineOpen)
            line.prepend(closing(out, at, lineBreak));
        return out.insert(at, line);
    }
    if (stored.endsOpen || (!out.isEmpty() && !isLineBreak(out.back())))
        out += closing(out, out.size(), lineBreak);
    if (!stored.entries.empty() || stored.sections.size() > 1)
        out += lineBreak;
    return out + sectionHeader(section) + lineBreak + line;
}
