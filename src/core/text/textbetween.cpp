/*
 * Cuts a piece out of a text by plain, case-sensitive search.
 */
#include "core/text/textbetween.h"

QString textBetween(const QString& source, const QString& startMark, const QString& endMark)
{
    const qsizetype start = source.indexOf(startMark, 0, Qt::CaseSensitive);
    if (start < 0)
        return QString();
    const qsizetype from = start + startMark.size();
    // Searching behind the start mark lets both marks be the same: "|x|" gives x.
    const qsizetype end = source.indexOf(endMark, from, Qt::CaseSensitive);
    if (end < 0)
        return QString();
    QString mid = source.mid(from, end - from);
    // Inner quotes go too.
    mid.remove(QLatin1Char('"'));
    return mid.trimmed();
}
