/*
 * Reads JSON by recursive descent over one QString. The readers share an index, pos, which each
 * leaves just behind what it consumed; readValue() peeks at the next token and hands over to the
 * matching reader, and objects and arrays call it again for their contents. The success flag
 * starts true and is only ever lowered, and containers test it after each nested read, so a
 * failure anywhere discards the partly built result.
 */
#include "core/text/jsonreader.h"
#include "core/text/hexdigit.h"

#include <QVariantList>
#include <QVariantMap>

namespace {

// String and Number are recognised by their first character only. None stands for the end of the
// text as well as for a character that starts no token.
enum class Token {
    None,
    ObjectOpen,
    ObjectClose,
    ArrayOpen,
    ArrayClose,
    Colon,
    Comma,
    String,
    Number,
    True,
    False,
    Null,
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
        || c == QLatin1Char('\r');
}

void skipBlanks(const QString& text, qsizetype& pos)
{
    while (pos < text.size() && isBlank(text.at(pos)))
        ++pos;
}

bool keywordAt(const QString& text, qsizetype pos, QLatin1String word)
{
    return text.size() - pos >= word.size() && QStringView(text).mid(pos, word.size()) == word;
}

// Moves pos past the token, but for String and Number only past the first character; their readers
// must therefore start from a position that was peeked at, not scanned. On None, pos stays at the
// offending character.
Token scanToken(const QString& text, qsizetype& pos)
{
    skipBlanks(text, pos);
    if (pos >= text.size())
        return Token::None;

    const char16_t c = text.at(pos).unicode();
    ++pos;
    if (c <= 0xff) {
        switch (c) {
        case u'{': return Token::ObjectOpen;
        case u'}': return Token::ObjectClose;
        case u'[': return Token::ArrayOpen;
        case u']': return Token::ArrayClose;
        case u':': return Token::Colon;
        case u',': return Token::Comma;
        case u'"': return Token::String;
        case u'-':
        case u'0': case u'1': case u'2': case u'3': case u'4':
        case u'5': case u'6': case u'7': case u'8': case u'9':
            return Token::Number;
        default:
            break;
        }
    }

    // No single-character token matched, so step back to compare the keywords from their first
    // letter.
    --pos;
    if (keywordAt(text, pos, QLatin1String("true"))) {
        pos += 4;
        return Token::True;
    }
    if (keywordAt(text, pos, QLatin1String("false"))) {
        pos += 5;
        return Token::False;
    }
    if (keywordAt(text, pos, QLatin1String("null"))) {
        pos += 4;
        return Token::Null;
    }
    return Token::None;
}

// pos is a copy here, so looking ahead doesn't move the caller.
Token peekToken(const QString& text, qsizetype pos)
{
    return scanToken(text, pos);
}

// Gives the index of the last number character, not the one behind it: for "12," from 0 it is 1,
// and readNumber() takes two characters and goes on at 2. It doesn't check the form, so "1-2" is
// taken whole.
qsizetype numberEnd(const QString& text, qsizetype pos)
{
    static const QLatin1String numberChars("0123456789+-.eE");
    qsizetype last = pos - 1;
    for (qsizetype i = pos; i < text.size() && numberChars.contains(text.at(i)); ++i)
        last = i;
    return last;
}

QVariant readValue(const QString& text, qsizetype& pos, bool& success, int depth);

// Four digits that are not all hex count as 0, like a failed conversion.
char16_t hexUnit(QStringView digits)
{
    char16_t value = 0;
    for (QChar c : digits) {
        const int d = hexDigitValue(c.unicode());
        if (d < 0)
            return 0;
        // "004e" runs 0, 0, 4, then 4 * 16 + 14 = 78, the letter N.
        value = char16_t(value * 16 + d);
    }
    return value;
}

QVariant readString(const QString& text, qsizetype& pos, bool& success)
{
    skipBlanks(text, pos);
    ++pos;  // the opening quote, whatever stands there

    QString out;
    while (true) {
        if (pos >= text.size())
            break;
        const QChar c = text.at(pos++);
        if (c == QLatin1Char('"'))
            return out;
        if (c != QLatin1Char('\\')) {
            out.append(c);
            continue;
        }
        if (pos >= text.size())
            break;
        const QChar e = text.at(pos++);
        switch (e.unicode()) {
        case u'"':
        case u'\\':
        case u'/':
            out.append(e);
            break;
        case u'b': out.append(QChar(0x08)); break;
        case u'f': out.append(QChar(0x0c)); break;
        case u'n': out.append(QChar(0x0a)); break;
        case u'r': out.append(QChar(0x0d)); break;
        case u't': out.append(QChar(0x09)); break;
        case u'u':
            if (text.size() - pos < 4) {
                success = false;
                return QVariant();
            }
            // Each escape adds one UTF-16 unit, so a character written as two surrogate escapes
            // comes together in the string by itself.
            out.append(QChar(hexUnit(QStringView(text).mid(pos, 4))));
            pos += 4;
            break;
        default:
            break;  // unknown escapes vanish with their backslash
        }
    }
    // The text ended before the closing quote.
    success = false;
    return QVariant();
}

// 1.5 and 1e3 become double, -5 qlonglong and 5 qulonglong. What doesn't convert gives 0 and isn't
// a failure: "1-2", or 18446744073709551616, which is one too large for qulonglong.
QVariant readNumber(const QString& text, qsizetype& pos)
{
    skipBlanks(text, pos);
    const qsizetype last = numberEnd(text, pos);
    const QString number = text.mid(pos, last - pos + 1);
    pos = last + 1;

    if (number.contains(QLatin1Char('.')) || number.contains(QLatin1Char('e'))
        || number.contains(QLatin1Char('E'))) {
        bool ok = false;
        const double v = number.toDouble(&ok);
        return ok ? v : 0.0;
    }
    if (number.startsWith(QLatin1Char('-'))) {
        bool ok = false;
        const qlonglong v = number.toLongLong(&ok, 10);
        return ok ? v : qlonglong(0);
    }
    bool ok = false;
    const qulonglong v = number.toULongLong(&ok, 10);
    return ok ? v : qulonglong(0);
}

QVariantMap readObject(const QString& text, qsizetype& pos, bool& success, int depth)
{
    // The outermost container has depth 1, so 512 nested levels are read and the 513th fails.
    if (depth > JsonLimits::kMaxDepth) {
        success = false;
        return QVariantMap();
    }
    scanToken(text, pos);

    QVariantMap map;
    while (true) {
        switch (peekToken(text, pos)) {
        case Token::None:
            success = false;
            return QVariantMap();
        // Commas are skipped wherever a name may start, so doubled, leading, trailing and missing
        // ones are accepted: {,"a":1,,} reads like {"a":1}.
        case Token::Comma:
            scanToken(text, pos);
            continue;
        case Token::ObjectClose:
            scanToken(text, pos);
            return map;
        default:
            break;
        }

        const QString name = readString(text, pos, success).toString();
        if (!success)
            return QVariantMap();
        if (scanToken(text, pos) != Token::Colon) {
            success = false;
            return QVariantMap();
        }
        // depth is passed on unchanged; readValue() adds the level when it opens a container.
        QVariant value = readValue(text, pos, success, depth);
        if (!success)
            return QVariantMap();
        // When a name occurs twice, the later value replaces the earlier one.
        map.insert(name, std::move(value));
    }
}

// Commas are treated as in readObject(). Only "]" ends the list: a "}" here goes to readValue(),
// which fails on it.
QVariantList readArray(const QString& text, qsizetype& pos, bool& success, int depth)
{
    if (depth > JsonLimits::kMaxDepth) {
        success = false;
        return QVariantList();
    }
    scanToken(text, pos);

    QVariantList list;
    while (true) {
        switch (peekToken(text, pos)) {
        case Token::None:
            success = false;
            return QVariantList();
        case Token::Comma:
            scanToken(text, pos);
            continue;
        case Token::ArrayClose:
            scanToken(text, pos);
            return list;
        default:
            break;
        }

        QVariant value = readValue(text, pos, success, depth);
        if (!success)
            return QVariantList();
        list.append(std::move(value));
    }
}

// depth counts the containers already open around this value.
QVariant readValue(const QString& text, qsizetype& pos, bool& success, int depth)
{
    // The peek leaves pos before the token because the readers consume their own opening
    // character; true, false and null have no reader and are consumed here.
    switch (peekToken(text, pos)) {
    case Token::String:
        return readString(text, pos, success);
    case Token::Number:
        return readNumber(text, pos);
    case Token::ObjectOpen:
        return readObject(text, pos, success, depth + 1);
    case Token::ArrayOpen:
        return readArray(text, pos, success, depth + 1);
    case Token::True:
        scanToken(text, pos);
        return true;
    case Token::False:
        scanToken(text, pos);
        return false;
    case Token::Null:
        scanToken(text, pos);
        // The same empty variant that a failure returns; only success tells them apart.
        return QVariant();
    default:
        success = false;
        return QVariant();
    }
}

}  // namespace

QVariant readJson(const QString& text, bool& success)
{
    success = true;
    // Only a null string counts as success; an empty one that isn't null reaches readValue() and
    // fails for want of a token.
    if (text.isNull())
        return QVariant();
    qsizetype pos = 0;
    return readValue(text, pos, success, 0);
}

QVariant readJson(const QString& text)
{
    bool success = true;
    return readJson(text, success);
}
