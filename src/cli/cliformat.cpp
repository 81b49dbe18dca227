#include "cli/cliformat.h"
#include "core/text/plaintext.h"
#include "core/run/resultrows.h"

#include <QChar>
#include <QRegularExpression>

namespace Cli {

namespace {
bool isWide(char32_t c)
{
    // East Asian Wide and Fullwidth blocks, and the emoji that terminals draw two columns wide.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
        || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x2FFFD) || (c >= 0x30000 && c <= 0x3FFFD);
}

// A cell on one terminal line: line breaks and tabs would break the columns.
QString tableCell(const QString& text)
{
    // Other_Control covers C0, DEL and C1. Each one becomes a blank instead of vanishing, so words
    // on both sides of a tab or line break stay apart.
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        out += (c.category() == QChar::Other_Control) ? QLatin1Char(' ') : c;
    return out;
}

QString jsonString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}
}

QString withoutControls(const QString& text)
{
    return ResultRows::withoutControls(text);
}

QString terminalSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool lineEnd = c == QLatin1Char('\n')
            || (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'));
        if (lineEnd || (!ResultRows::isControl(c) && !ResultRows::isBidiControl(c)))
            out += c;
    }
    return out;
}

QString csvCell(const QString& text)
{
    return ResultRows::csvCell(text);
}

QStringList fieldNames()
{
    return ResultRows::fieldNames();
}

QStringList fieldsOf(const TrialItem& item, const QString& user)
{
    return ResultRows::fieldsOf(item, user);
}

int displayWidth(const QString& text)
{
    int width = 0;
    // toUcs4 joins surrogate pairs, so an emoji is judged once by its real code point and not as
    // two halves. Example: "e", U+0301 and "中" give 1 + 0 + 2 = 3 columns.
    for (char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || category == QChar::Other_Format
            || c == 0x200B)
            continue;
        width += isWide(c) ? 2 : 1;
    }
    return width;
}

QString formatTable(const QList<QStringList>& rows)
{
    QList<QStringList> lines;
    // The header is the first line, so it counts towards the column widths and lines is never
    // empty when first() is called below.
    lines << fieldNames();
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& cell : row)
            cells << tableCell(cell);
        lines << cells;
    }
    const qsizetype columns = fieldNames().size();
    QList<int> widths(columns, 0);
    for (const QStringList& line : lines)
        for (qsizetype c = 0; c < columns && c < line.size(); ++c)
            widths[c] = std::max(widths[c], displayWidth(line.at(c)));

    QString out;
    auto writeLine = [&](const QStringList& line) {
        QString text;
        for (qsizetype c = 0; c < columns; ++c) {
            const QString cell = c < line.size() ? line.at(c) : QString();
            text += cell;
            // Pads by display width: "中文" in a column 6 wide gets 6 - 4 + 2 = 4 blanks. The count
            // can't go negative, because widths holds the maximum over these same lines. The last
            // column gets no padding.
            if (c + 1 < columns)
                text += QString(widths[c] - displayWidth(cell) + 2, QLatin1Char(' '));
        }
        // Empty trailing cells leave no trailing blanks.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out += text + QLatin1Char('\n');
    };
    writeLine(lines.first());
    QStringList rule;
    for (int w : widths)
        rule << QString(w, QLatin1Char('-'));
    writeLine(rule);
    for (qsizetype i = 1; i < lines.size(); ++i)
        writeLine(lines.at(i));
    return out;
}

QString formatCsv(const QList<QStringList>& rows)
{
    return ResultRows::csv(rows);
}

QString formatJson(const QList<QStringList>& rows)
{
    // An empty list is still a valid JSON document, so a reader need not treat it apart.
    if (rows.isEmpty())
        return QStringLiteral("[]\n");
    const QStringList names = fieldNames();
    QString out = QStringLiteral("[\n");
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList members;
        // Walks the names, not the row, so each object has the same keys; a missing cell becomes
        // an empty string.
        for (qsizetype c = 0; c < names.size(); ++c)
            members << jsonString(names.at(c)) + QLatin1String(": ")
                    + jsonString(c < rows.at(r).size() ? rows.at(r).at(c) : QString());
        out += QLatin1String("  {") + members.join(QLatin1String(", ")) + QLatin1Char('}');
        out += (r + 1 < rows.size()) ? QLatin1String(",\n") : QLatin1String("\n");
    }
    return out + QLatin1String("]\n");
}

QString formatRows(Format format, const QList<QStringList>& rows)
{
    switch (format) {
    case Format::Table: return formatTable(rows);
    case Format::Csv: return formatCsv(rows);
    case Format::Json: return formatJson(rows);
    }
    // Reached only by a value outside the enum.
    return QString();
}

QString plainText(const QString& richText)
{
    return plainFromRich(richText);
}

}
