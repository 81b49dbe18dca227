#pragma once
// The listed items as rows of text fields, and those rows as CSV: the same for the
// headless program's output and the window's export.
#include "harvest/shangpininfo.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ResultRows {
// Field names, in row order.
QStringList fieldNames();
// One listed item in field order; user is the account the row was listed for.
QStringList fieldsOf(const ShangPinInfo& item, const QString& user);
// RFC 4180: a header row, then one record per row, each ending with CRLF.
QString csv(const QList<QStringList>& rows);
}
