#include "core/base/apppaths.h"
#include "core/base/clock.h"
#include "core/base/logging.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QtTest>

namespace {
QStringList forwarded;
void captureHandler(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    forwarded << msg;
}

// The text needs all three millisecond digits; one that doesn't match the pattern gives an invalid
// QDateTime, not an error.
QDateTime at(const char* text)
{
    return QDateTime::fromString(QLatin1String(text), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}
}

class TestLog : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;

    QStringList logFiles() const
    {
        return QDir(env->appFolder()).entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name);
    }
    QByteArray readLog(const QString& name) const
    {
        QFile f(env->appFolder() + QLatin1Char('/') + name);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    void setMarkers(bool dbgview, bool debug)
    {
        LogOutputs outputs = logOutputs();
        outputs.dbgview = dbgview;
        outputs.debugFile = debug;
        outputs.previous = captureHandler;
        setLogOutputsForTesting(outputs);
        forwarded.clear();
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnv>(false);
        AppClock::setNowForTesting([] { return at("2016-03-15 09:41:07.082"); });
    }
    void cleanup()
    {
        AppClock::setNowForTesting({});
        env.reset();
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
        QTest::newRow("windows") << "/opt/m/prog.exe" << "/opt/m/prog.160315.log";
        QTest::newRow("linux") << "/opt/m/miaolu" << "/opt/m/miaolu.160315.log";
        QTest::newRow("upper-case EXE is no suffix") << "/opt/m/PROG.EXE" << "/opt/m/PROG.EXE.160315.log";
    }
    void fileName()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QCOMPARE(logFileNameFor(program, QDate(2016, 3, 15)), expected);
    }

    void markers_data()
    {
        QTest::addColumn<bool>("dbgview");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("shown");
        // The two switches are independent: dbgview decides forwarding, debug decides the file.
        // Critical and fatal messages are forwarded even with both off.
        QTest::newRow("none") << false << false << int(QtDebugMsg) << false;
        QTest::newRow("dbgview only") << true << false << int(QtDebugMsg) << true;
        QTest::newRow("debug only") << false << true << int(QtDebugMsg) << false;
        QTest::newRow("both") << true << true << int(QtDebugMsg) << true;
        QTest::newRow("none, a warning") << false << false << int(QtWarningMsg) << false;
        QTest::newRow("none, a critical message is still said") << false << false << int(QtCriticalMsg) << true;
        QTest::newRow("none, a fatal one too") << false << false << int(QtFatalMsg) << true;
    }
    void markers()
    {
        QFETCH(bool, dbgview);
        QFETCH(bool, debug);
        QFETCH(int, type);
        QFETCH(bool, shown);
        setMarkers(dbgview, debug);
        // Calling the handler directly lets the fatal row run: Qt's own abort comes after the
        // handler returns, in qFatal().
        logMessageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("hello"));
        QCOMPARE(forwarded, shown ? QStringList{QStringLiteral("hello")} : QStringList());
        QCOMPARE(logFiles().size(), debug ? 1 : 0);
    }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("line");
        // Compared as raw bytes, so the UTF-8 encoding and the CR LF ending are checked too.
        QTest::newRow("debug") << int(QtDebugMsg) << QByteArray("2016-03-15 09:41:07.082 [debug] 中文 text\r\n");
        QTest::newRow("warning") << int(QtWarningMsg) << QByteArray("2016-03-15 09:41:07.082 [warn-] 中文 text\r\n");
        QTest::newRow("critical has no blank") << int(QtCriticalMsg) << QByteArray("2016-03-15 09:41:07.082 [Fatal]中文 text\r\n");
        QTest::newRow("info is not written") << int(QtInfoMsg) << QByteArray();
    }
    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, line);
        setMarkers(false, true);
        logMessageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("中文 text"));
        QCOMPARE(readLog(QStringLiteral("test_log.160315.log")), line);
    }

    void midnightStartsANewFile()
    {
        setMarkers(false, true);
        AppClock::setNowForTesting([] { return at("2016-03-15 23:59:59.999"); });
        logMessageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("before"));
        // One millisecond later the date differs, so the file must be chosen for each message, not
        // once at the start.
        AppClock::setNowForTesting([] { return at("2016-03-16 00:00:00.000"); });
        logMessageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("after"));
        QCOMPARE(logFiles(), (QStringList{QStringLiteral("test_log.160315.log"), QStringLiteral("test_log.160316.log")}));
        QCOMPARE(readLog(QStringLiteral("test_log.160316.log")), QByteArray("2016-03-16 00:00:00.000 [debug] after\r\n"));
    }

    void linesStayWholeAcrossThreads()
    {
        setMarkers(false, true);
        const QString payload(400, QLatin1Char('x'));
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back(QThread::create([payload] {
                for (int i = 0; i < 100; ++i)
                    logMessageHandler(QtDebugMsg, QMessageLogContext(), payload);
            }));
            threads.back()->start();
        }
        for (auto& t : threads)
            QVERIFY(t->wait(20000));
        const QList<QByteArray> lines = readLog(QStringLiteral("test_log.160315.log")).split('\n');
        // Four threads write 100 lines each; the last newline leaves an empty piece after it,
        // hence 401. All payloads are equal, so the order of the threads doesn't matter.
        QCOMPARE(lines.size(), 401);
        const QByteArray expected = "2016-03-15 09:41:07.082 [debug] " + payload.toLatin1() + '\r';
        for (int i = 0; i < 400; ++i)
            QCOMPARE(lines[i], expected);
    }

    // Last: it installs the handler for the rest of this program.
    void installReadsMarkersOnce()
    {
        setLogOutputsForTesting({});
        QFile(env->appFolder() + QStringLiteral("/debug")).open(QIODevice::WriteOnly);
        QDir(env->appFolder()).mkdir(QStringLiteral("dbgview"));
        installLogHandler();
        QVERIFY(logOutputs().debugFile);
        QVERIFY(logOutputs().dbgview);
        QVERIFY(logOutputs().previous != nullptr);

        QFile::remove(env->appFolder() + QStringLiteral("/debug"));
        QtMessageHandler before = logOutputs().previous;
        installLogHandler();
        QVERIFY(logOutputs().debugFile);
        QVERIFY(logOutputs().previous == before);

        qDebug("through the toolkit");
        QVERIFY(readLog(QStringLiteral("test_log.160315.log")).endsWith("[debug] through the toolkit\r\n"));
        LogOutputs off = logOutputs();
        off.debugFile = off.dbgview = false;
        setLogOutputsForTesting(off);
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "test_log.moc"
