/*
 * Checks readJson against tables of texts, each with the value and the success flag it must give.
 * Qt Test runs each table function before its test and calls the test once per row; the row's
 * columns are fetched by name. Both tests turn the result and the expected value into strings with
 * describe and compare those, so a wrong number type fails as surely as a wrong value. The second
 * test builds its text and its expected tree from a nesting depth.
 */
#include "core/text/jsonreader.h"

#include <QTest>
#include <QVariantList>
#include <QVariantMap>

namespace {
// Type-tagged rendering, so that a comparison also checks the variant types
// (Qt 6 would call 5u and 5.0 equal) and a failure prints both values readably.
QString describe(const QVariant& v)
{
    if (!v.isValid())
        return QStringLiteral("invalid");
    switch (v.typeId()) {
    case QMetaType::QVariantMap: {
        QStringList parts;
        // The map is held in a local because toMap() returns a new object on each call, and the
        // begin and end iterators must come from the same one. QVariantMap iterates in key order,
        // so {"b":1,"a":[]} renders as {a=[],b=uint64:1} whatever the order in the text.
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            parts << it.key() + QLatin1Char('=') + describe(it.value());
        return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
    }
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant& e : v.toList())
            parts << describe(e);
        return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    case QMetaType::QString:
        return QStringLiteral("str:\"%1\"").arg(v.toString());
    case QMetaType::Double:
        // Seventeen significant digits are enough to tell any two different finite doubles apart.
        return QStringLiteral("double:") + QString::number(v.toDouble(), 'g', 17);
    case QMetaType::LongLong:
        return QStringLiteral("int64:") + QString::number(v.toLongLong());
    case QMetaType::ULongLong:
        return QStringLiteral("uint64:") + QString::number(v.toULongLong());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("bool:true") : QStringLiteral("bool:false");
    default:
        // Only the type name is printed here, so two different values of such a type would compare
        // equal. Expected values should stick to the types handled above.
        return QStringLiteral("other:") + QString::fromLatin1(v.typeName());
    }
}

// These helpers fix the variant's type. A bare literal such as 5 would be stored as int, render as
// "other:int" and never match "uint64:5".
QVariant u(qulonglong n) { return QVariant(n); }
QVariant i(qlonglong n) { return QVariant(n); }
QVariant d(double n) { return QVariant(n); }
QVariant s(const char* text) { return QVariant(QString::fromUtf8(text)); }

// Builds the expected tree from the inside out. The innermost empty container counts as level one,
// so the loop wraps it depth - 1 times: nested(false, 3) gives [[[]]]. Both branches are converted
// to QVariant because a map and a list have no common type for the conditional operator.
QVariant nested(bool object, int depth)
{
    QVariant v = object ? QVariant(QVariantMap()) : QVariant(QVariantList());
    for (int n = 1; n < depth; ++n)
        v = object ? QVariant(QVariantMap{{QStringLiteral("a"), v}}) : QVariant(QVariantList{v});
    return v;
}
}

class TestJson : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void read_data();
    void read();
    void depthLimit_data();
    void depthLimit();
};

void TestJson::read_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<bool>("ok");

    const QVariant emptyMap = QVariantMap();
    const QVariant emptyList = QVariantList();

    // A null QString counts as success with an invalid variant. Failed scalars give an invalid
    // variant too, so only the flag separates the two outcomes.
    QTest::newRow("null text") << QString() << QVariant() << true;
    QTest::newRow("empty text") << QString(QLatin1String("")) << QVariant() << false;
    QTest::newRow("blanks only") << QStringLiteral(" \t\r\n") << QVariant() << false;
    QTest::newRow("empty object with blanks") << QStringLiteral(" \t{ }\r\n") << emptyMap << true;
    // Reading stops after the first complete value, and what follows it at the top level is
    // ignored.
    QTest::newRow("empty object then words") << QStringLiteral("{} and more words") << emptyMap << true;
    // The later member replaces the earlier one.
    QTest::newRow("member named twice") << QStringLiteral(R"({"a":1,"a":2})")
                                        << QVariant(QVariantMap{{"a", u(2)}}) << true;
    QTest::newRow("members ordered by key") << QStringLiteral(R"({"b":1,"a":[]})")
                                            << QVariant(QVariantMap{{"a", emptyList}, {"b", u(1)}}) << true;
    QTest::newRow("doubled and trailing comma") << QStringLiteral("[1,,2,]")
                                                << QVariant(QVariantList{u(1), u(2)}) << true;
    QTest::newRow("elements without comma") << QStringLiteral("[1 2]")
                                            << QVariant(QVariantList{u(1), u(2)}) << true;
    QTest::newRow("leading and trailing comma in object") << QStringLiteral(R"({,"a":1,})")
                                                          << QVariant(QVariantMap{{"a", u(1)}}) << true;
    // On failure the result is an empty container of the outermost kind, and members already read
    // are dropped: [1,2 gives an empty list, not one holding 1 and 2. Where the text opens no
    // container, the result is invalid.
    QTest::newRow("missing colon") << QStringLiteral(R"({"a" 1})") << emptyMap << false;
    QTest::newRow("misspelt keyword in array") << QStringLiteral("[tru]") << emptyList << false;
    QTest::newRow("unclosed array") << QStringLiteral("[1,2") << emptyList << false;
    QTest::newRow("unclosed object") << QStringLiteral(R"({"a":1)") << emptyMap << false;
    QTest::newRow("member without value") << QStringLiteral(R"({"a":})") << emptyMap << false;
    QTest::newRow("failure deep inside") << QStringLiteral(R"({"a":[1,{"b":x}]})") << emptyMap << false;
    QTest::newRow("closing bracket first") << QStringLiteral("]") << QVariant() << false;
    QTest::newRow("non-Latin-1 outside string") << QStringLiteral("在") << QVariant() << false;

    QTest::newRow("unsigned") << QStringLiteral("5") << u(5) << true;
    QTest::newRow("signed") << QStringLiteral("-5") << i(-5) << true;
    QTest::newRow("fraction") << QStringLiteral("1.5") << d(1.5) << true;
    QTest::newRow("exponent") << QStringLiteral("1e3") << d(1000) << true;
    QTest::newRow("fraction and capital exponent") << QStringLiteral("1.5E2") << d(150) << true;
    // The whole run 1+2 is taken as one number; it has no valid value, yet the row expects an
    // unsigned 0 and success. The lone minus likewise gives 0, but signed.
    QTest::newRow("plus inside number") << QStringLiteral("1+2") << u(0) << true;
    QTest::newRow("lone minus") << QStringLiteral("-") << i(0) << true;
    // This is 2^64 - 1, which neither a signed 64-bit integer nor a double can hold exactly.
    QTest::newRow("largest unsigned") << QStringLiteral("18446744073709551615")
                                      << u(18446744073709551615ULL) << true;
    QTest::newRow("number ends at other char") << QStringLiteral("[12x]") << emptyList << false;

    QTest::newRow("true") << QStringLiteral(" true") << QVariant(true) << true;
    QTest::newRow("false") << QStringLiteral("false") << QVariant(false) << true;
    QTest::newRow("null") << QStringLiteral("null") << QVariant() << true;
    QTest::newRow("keywords are case-sensitive") << QStringLiteral("True") << QVariant() << false;
    // At the top level the x is trailing text and is ignored; inside an array it stands where a
    // comma, an element or the closing bracket is due, so the next row fails.
    QTest::newRow("null then letter at top") << QStringLiteral("nullx") << QVariant() << true;
    QTest::newRow("null then letter in array") << QStringLiteral("[nullx]") << emptyList << false;
    QTest::newRow("null in array") << QStringLiteral("[null,true]")
                                   << QVariant(QVariantList{QVariant(), true}) << true;

    QTest::newRow("plain string") << QStringLiteral(R"("在线等")") << s("在线等") << true;
    QTest::newRow("escape u0041") << QStringLiteral(R"("\u0041")") << s("A") << true;
    QTest::newRow("escape u00e9") << QStringLiteral(R"("\u00e9")") << s("é") << true;
    // Four characters that are not hex digits still count as an escape and give one NUL character,
    // so the string has length 1, not 0.
    QTest::newRow("escape u not hex") << QStringLiteral(R"("\uzzzz")") << QVariant(QString(QChar(0))) << true;
    QTest::newRow("unknown escape dropped") << QStringLiteral(R"("a\qb")") << s("ab") << true;
    // Only three characters, the closing quote included, follow the u, one fewer than the escape
    // needs.
    QTest::newRow("short u escape") << QStringLiteral(R"("\u00")") << QVariant() << false;
    QTest::newRow("short u escape in object") << QStringLiteral(R"({"a":"\u0")") << emptyMap << false;
    QTest::newRow("simple escapes") << QStringLiteral(R"("\"\\\/\b\f\n\r\t")")
                                    << QVariant(QStringLiteral("\"\\/\b\f\n\r\t")) << true;
    QTest::newRow("raw line break kept") << QStringLiteral("\"a\nb\"") << s("a\nb") << true;
    QTest::newRow("unterminated string") << QStringLiteral(R"("abc)") << QVariant() << false;
    QTest::newRow("backslash at end") << QStringLiteral(R"("abc\)") << QVariant() << false;

    // The member-name reader skips one character unseen as the opening quote; a name
    // starting with a letter is no token at all, so the object fails.
    QTest::newRow("name without opening quote")
        << QStringLiteral(R"({ab":1})") << emptyMap << false;
    // The 1 passes as the start of a token and is then skipped in place of the quote, which leaves
    // ab as the name.
    QTest::newRow("token char in place of opening quote")
        << QStringLiteral(R"({1ab":1})") << QVariant(QVariantMap{{"ab", u(1)}}) << true;

    QTest::newRow("application reply")
        << QStringLiteral(R"({"Result":false,"Message":"您已申请过该商品"})")
        << QVariant(QVariantMap{{"Message", s("您已申请过该商品")}, {"Result", false}}) << true;
}

void TestJson::read()
{
    QFETCH(QString, text);
    QFETCH(QVariant, expected);
    QFETCH(bool, ok);

    // Starting from the opposite of the expected flag makes the test fail if readJson leaves it
    // unset.
    bool success = !ok;
    const QVariant result = readJson(text, success);
    QCOMPARE(describe(result), describe(expected));
    QCOMPARE(success, ok);
    // The call without a flag must give the same value, for failing texts too.
    QCOMPARE(describe(readJson(text)), describe(expected));
}

void TestJson::depthLimit_data()
{
    QTest::addColumn<bool>("object");
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("ok");

    // These rows pin the limit from both sides: 512 levels are accepted, 513 are refused. The rows
    // with 100000 levels check that far deeper input is refused in the same way, closed or not.
    QTest::newRow("arrays 512") << false << 512 << true << true;
    QTest::newRow("arrays 513") << false << 513 << true << false;
    QTest::newRow("objects 512") << true << 512 << true << true;
    QTest::newRow("objects 513") << true << 513 << true << false;
    QTest::newRow("arrays 100000") << false << 100000 << true << false;
    QTest::newRow("arrays 100000 unclosed") << false << 100000 << false << false;
    QTest::newRow("objects 100000") << true << 100000 << true << false;
}

void TestJson::depthLimit()
{
    QFETCH(bool, object);
    QFETCH(int, depth);
    QFETCH(bool, closed);
    QFETCH(bool, ok);

    // The last object is opened without a member, so depth 3 gives {"a":{"a":{ and, like the array
    // text, needs exactly depth closing brackets.
    QString text = object ? QStringLiteral(R"({"a":)").repeated(depth - 1) + QLatin1Char('{')
                          : QStringLiteral("[").repeated(depth);
    if (closed)
        text += (object ? QStringLiteral("}") : QStringLiteral("]")).repeated(depth);

    bool success = !ok;
    const QVariant result = readJson(text, success);
    QCOMPARE(success, ok);
    // The expected tree is built for accepted rows only, which keeps the recursion in describe to
    // 512 levels; refused rows must give an empty outer container.
    if (ok)
        QCOMPARE(describe(result), describe(nested(object, depth)));
    else
        QCOMPARE(describe(result), object ? QStringLiteral("{}") : QStringLiteral("[]"));
}

// Supplies a main with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestJson)
#include "test_json.moc"
