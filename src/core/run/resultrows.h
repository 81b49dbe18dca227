#pragma once
// The listed items as rows of text fields, and those rows as CSV: the same for the
// headless program's output and the window's export.
#include "core/run/trialitem.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ResultRows {
// Field names, in row order.
QStringList fieldNames();
// One listed item in field order; user is the account the row was listed for. Links are
// web addresses only, and no field carries a control character.
QStringList fieldsOf(const TrialItem& item, const QString& user);
// RFC 4180: a header row, then one record per row, each ending with CRLF; every cell as csvCell.
QString csv(const QList<QStringList>& rows);

// C0, DEL and C1 control characters.
bool isControl(QChar c);
// The bidirectional controls (embeddings, overrides, isolates, marks): they reorder what a
// terminal or a spreadsheet shows, "礼盒\u202Egpj.exe" as "礼盒exe.jpg".
bool isBidiControl(QChar c);
// Text from the site without control characters (escape sequences, carriage returns, bells)
// and bidirectional controls.
QString withoutControls(const QString& text);
// A CSV cell a spreadsheet shows as text: one that could start a formula gets a leading quote.
QString csvCell(const QString& text);
}
