#include "core/run/resultrows.h"
#include "core/net/webaddress.h"

namespace {
QString csvField(const QString& cell)
{
    // The guard runs before the quoting so that its apostrophe ends up inside the quotes: =A1,B1
    // becomes "'=A1,B1".
    const QString text = ResultRows::csvCell(cell);
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, which must itself stay single: a"b
    // becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
}

bool ResultRows::isControl(QChar c)
{
    return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f);
}

bool ResultRows::isBidiControl(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

QString ResultRows::withoutControls(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isControl(c) && !isBidiControl(c))
            out += c;
    return out;
}

QString ResultRows::csvCell(const QString& text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The empty check protects at(0). The test looks at the first character alone, so a negative
    // number is marked too: -5 becomes '-5.
    if (!text.isEmpty() && formulaStarts.contains(text.at(0)))
        return QLatin1Char('\'') + text;
    return text;
}

QStringList ResultRows::fieldNames()
{
    return {QStringLiteral("id"),     QStringLiteral("name"),   QStringLiteral("thumbnail"), QStringLiteral("value"),
            QStringLiteral("refund"), QStringLiteral("copies"), QStringLiteral("applicants"), QStringLiteral("status"),
            QStringLiteral("user"),   QStringLiteral("link")};
}

QStringList ResultRows::fieldsOf(const TrialItem& item, const QString& user)
{
    // Only web addresses: anything else the site puts there is no link of ours to pass on.
    const QStringList fields = {item.id,       item.name,   webAddress(item.thumbnail),
                                item.value,   item.refund,
                                item.copies, item.applicants, item.status, user, webAddress(item.link)};
    QStringList safe;
    for (const QString& f : fields)
        safe << withoutControls(f);
    return safe;
}

QString ResultRows::csv(const QList<QStringList>& rows)
{
    QString out;
    auto line = [&](const QStringList& fields) {
        QStringList cells;
        // Rows are not cleaned of control characters here; a line break in a row built elsewhere
        // than in fieldsOf stays in its cell, which csvField then quotes.
        for (const QString& f : fields)
            cells << csvField(f);
        out += cells.join(QLatin1Char(',')) + QLatin1String("\r\n");
    };
    line(fieldNames());
    for (const QStringList& row : rows)
        line(row);
    return out;
}
