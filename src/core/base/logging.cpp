#include "core/base/logging.h"
#include "core/base/apppaths.h"
#include "core/base/clock.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {
// The toolkit writes from its own threads too; one line must never interleave with another.
QMutex& logMutex()
{
    static QMutex m;
    return m;
}

// The log's own state: which outputs the markers switched on, and the handler it replaced.
using LogState = LogOutputs;

LogState& state()
{
    static LogState s;
    return s;
}

const char* tagFor(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "[debug] ";
    case QtWarningMsg: return "[warn-] ";
    case QtCriticalMsg: return "[Fatal]";
    case QtFatalMsg: return "[Fatal]";
    default: return nullptr;
    }
}
}

QString logFileNameFor(const QString& programFile, const QDate& date)
{
    QString base = programFile;
    if (base.endsWith(QLatin1String(".exe")))
        base.chop(4);
    return base + date.toString(QStringLiteral(".yyMMdd")) + QStringLiteral(".log");
}

void installLogHandler()
{
    LogState& log = state();
    if (log.installed)
        return;
    const QString folder = AppPaths::appFolder();
    log.dbgview = QFileInfo::exists(folder + QStringLiteral("/dbgview"));
    log.debugFile = QFileInfo::exists(folder + QStringLiteral("/debug"));
    log.previous = qInstallMessageHandler(logMessageHandler);
    log.installed = true;
    for (const QString& note : AppPaths::takeNotes())
        qDebug().noquote() << note;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // What ends or breaks the program (the engine's helper missing, say) is always said,
    // markers or not: otherwise a scheduled run dies without a line.
    const bool grave = type == QtCriticalMsg || type == QtFatalMsg;
    const LogState& log = state();
    if (!log.dbgview && !log.debugFile && !grave)
        return;
    QMutexLocker lock(&logMutex());
    if ((log.dbgview || grave) && log.previous)
        log.previous(type, context, message);
    if (log.debugFile) {
        if (const char* tag = tagFor(type))
            writeLogLine(message.toUtf8(), tag);
    }
}

LogOutputs logOutputs()
{
    return state();
}

void setLogOutputsForTesting(const LogOutputs& outputs)
{
    state() = outputs;
}

QString currentLogFile()
{
    return logFileNameFor(AppPaths::programFile(), AppClock::now().date());
}

void writeLogLine(const QByteArray& message, const char* tag)
{
    const QDateTime stamp = AppClock::now();
    QFile file(logFileNameFor(AppPaths::programFile(), stamp.date()));
    // Made the user's alone whatever the umask: the log names the account.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        return;
    file.write(stamp.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")).toLatin1());
    file.write(tag);
    file.write(message);
    file.write("\r\n");
}
