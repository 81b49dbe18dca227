#pragma once
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QtGlobal>

// Process-wide handler for the toolkit's message channel. The markers "debug"
// (daily log file beside the program) and "dbgview" (hand on to the previous
// handler) next to the program decide where messages go; without them they are dropped.
void installLogHandler();
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
void writeLogLine(const QByteArray& message, const char* tag);

// Where messages go now: the markers read at installLogHandler(), and the handler it replaced.
struct LogOutputs
{
    bool installed = false;
    bool dbgview = false;       // hand on to the previous handler
    bool debugFile = false;     // the daily log file
    QtMessageHandler previous = nullptr;
};
LogOutputs logOutputs();
// A test sets where messages go without touching the markers.
void setLogOutputsForTesting(const LogOutputs& outputs);
// The log file writeLogLine() writes now.
QString currentLogFile();

// The log file for a program path and a date: a trailing ".exe" is replaced, otherwise
// the date part is appended, so the name is never the program file itself.
QString logFileNameFor(const QString& programFile, const QDate& date);
