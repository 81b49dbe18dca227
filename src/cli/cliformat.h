#pragma once
// The listed items as standard output carries them.
#include "cli/clioptions.h"
#include "core/run/trialitem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Cli {

// Column names and JSON/CSV field names, in this order.
QStringList fieldNames();
// One listed item in field order; user is the account the row was listed for.
QStringList fieldsOf(const TrialItem& item, const QString& user);

// Terminal columns a text takes: wide East Asian characters count two, combining marks none.
int displayWidth(const QString& text);

QString formatTable(const QList<QStringList>& rows);
QString formatCsv(const QList<QStringList>& rows);    // RFC 4180, header row, CRLF
QString formatJson(const QList<QStringList>& rows);   // one array of objects, all values strings
QString formatRows(Format format, const QList<QStringList>& rows);

// A rich-text message as a terminal line: the markup goes, the words stay.
QString plainText(const QString& richText);

// Text from the site without control characters (C0, DEL, C1: escape sequences, carriage
// returns, bells) and bidirectional controls (U+202E and its kin), so nothing it sends can
// steer the terminal that shows our output or reorder what it shows.
QString withoutControls(const QString& text);
// The same for a whole output: only line ends (LF, and CR before LF) are kept.
QString terminalSafe(const QString& text);
// A CSV cell a spreadsheet shows as text: one that could start a formula gets a leading quote.
QString csvCell(const QString& text);

}
