#include "core/base/logging.h"
#include "core/base/apppaths.h"
#include "core/base/clock.h"
#include "core/base/globals.h"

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
    if (ms_msgHandlerInstalled)
        return;
    const QString folder = AppPaths::appFolder();
    ms_dbgviewEnabled = QFileInfo::exists(folder + QStringLiteral("/dbgview"));
    ms_debugLogEnabled = QFileInfo::exists(folder + QStringLiteral("/debug"));
    ms_prevMsgHandler = qInstallMessageHandler(logMessageHandler);
    ms_msgHandlerInstalled = true;
    for (const QString& note : AppPaths::takeNotes())
        qDebug().noquote() << note;
}

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // What ends or breaks the program (the engine's helper missing, say) is always said,
    // markers or not: otherwise a scheduled run dies without a line.
    const bool grave = type == QtCriticalMsg || type == QtFatalMsg;
    if (!ms_dbgviewEnabled && !ms_debugLogEnabled && !grave)
        return;
    QMutexLocker lock(&logMutex());
    if ((ms_dbgviewEnabled || grave) && ms_prevMsgHandler)
        ms_prevMsgHandler(type, context, message);
    if (ms_debugLogEnabled) {
        if (const char* tag = tagFor(type))
            writeLogLine(message.toUtf8(), tag);
    }
}

void writeLogLine(const QByteArray& message, const char* tag)
{
    const QDateTime stamp = AppClock::now();
    ms_logFileName = logFileNameFor(AppPaths::programFile(), stamp.date());
    QFile file(ms_logFileName);
    // Made the user's alone whatever the umask: the log names the account.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, QFile::ReadOwner | QFile::WriteOwner))
        return;
    file.write(stamp.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")).toLatin1());
    file.write(tag);
    file.write(message);
    file.write("\r\n");
    ++ms_logLineCount;
}
