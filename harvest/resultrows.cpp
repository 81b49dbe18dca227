/*
 * Turns listed items into rows of ten text cells and joins such rows into CSV text. The header
 * comes from the same name list that fixes the cell order, so names and cells must be changed
 * together.
 */
#include "harvest/resultrows.h"

namespace {
// Quotes only where a comma, quote or line break would split the cell: a"b,c becomes "a""b,c",
// while plain text returns unchanged.
QString csvField(const QString& text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n'))
        && !text.contains(QLatin1Char('\r')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too.
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
}

QStringList ResultRows::fieldNames()
{
    return {QStringLiteral("id"),     QStringLiteral("name"),   QStringLiteral("thumbnail"), QStringLiteral("value"),
            QStringLiteral("refund"), QStringLiteral("copies"), QStringLiteral("applicants"), QStringLiteral("status"),
            QStringLiteral("user"),   QStringLiteral("link")};
}

QStringList ResultRows::fieldsOf(const ShangPinInfo& item, const QString& user)
{
    return {item.shangid,       item.name,    item.suonuetu, item.shangpValue, item.fanhuanValue,
            item.shiyongFenshu, item.renshu,  item.state,    user,             item.shangUrl};
}

QString ResultRows::csv(const QList<QStringList>& rows)
{
    QString out;
    auto line = [&](const QStringList& fields) {
        QStringList cells;
        for (const QString& f : fields)
            cells << csvField(f);
        out += cells.join(QLatin1Char(',')) + QLatin1String("\r\n");
    };
    line(fieldNames());
    for (const QStringList& row : rows)
        line(row);
    return out;
}
