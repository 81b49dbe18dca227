#pragma once
// The listed items as standard output carries them.
#include "cli/clioptions.h"
#include "harvest/shangpininfo.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace Cli {

// Column names and JSON/CSV field names, in this order.
QStringList fieldNames();
// One listed item in field order; user is the account the row was listed for.
QStringList fieldsOf(const ShangPinInfo& item, const QString& user);

// Terminal columns a text takes: wide East Asian characters count two, combining marks none.
int displayWidth(const QString& text);

QString formatTable(const QList<QStringList>& rows);
QString formatCsv(const QList<QStringList>& rows);    // RFC 4180, header row, CRLF
QString formatJson(const QList<QStringList>& rows);   // one array of objects, all values strings
QString formatRows(Format format, const QList<QStringList>& rows);

// A rich-text message as a terminal line: the markup goes, the words stay.
QString plainText(const QString& richText);

}
