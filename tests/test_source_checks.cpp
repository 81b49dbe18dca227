// The build's rules on the sources, tried on a scratch tree: a probe the rule is about is
// refused with one line naming it; what the rule allows passes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestSourceChecks : public QObject
{
    Q_OBJECT

    // Runs the script over a tree holding one file; its error output.
    static QString check(const QString& script, const QString& file, const QByteArray& text, bool* passed)
    {
        QTemporaryDir root;
        const QString path = root.path() + QLatin1Char('/') + file;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly))
            return QStringLiteral("probe not written");
        out.write(text);
        out.close();
        QProcess cmake;
        cmake.start(QStringLiteral(MIAOLU_CMAKE_COMMAND),
                    {QStringLiteral("-DSOURCE_DIR=") + root.path(), QStringLiteral("-P"),
                     QStringLiteral(MIAOLU_SOURCE_DIR "/tools/") + script});
        cmake.waitForFinished(60000);
        *passed = cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0;
        return QString::fromUtf8(cmake.readAllStandardError());
    }

private Q_SLOTS:
    void mutableGlobals_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("refused");   // the name the one line gives; empty: passes
        QTest::newRow("a number") << QByteArray("int g_probe = 0;") << QStringLiteral("g_probe");
        QTest::newRow("a text") << QByteArray("QString s_name;") << QStringLiteral("s_name");
        QTest::newRow("static") << QByteArray("static bool s_once = false;") << QStringLiteral("s_once");
        QTest::newRow("braces") << QByteArray("QStringList g_list{QStringLiteral(\"a\")};") << QStringLiteral("g_list");
        QTest::newRow("a class's static") << QByteArray("Widget* Widget::instance = nullptr;") << QStringLiteral("Widget::instance");
        QTest::newRow("const") << QByteArray("const int kFine = 1;") << QString();
        QTest::newRow("constexpr") << QByteArray("constexpr char kName[] = \"x\";") << QString();
        QTest::newRow("inline const") << QByteArray("inline const QStringList kSchemes{QStringLiteral(\"http\")};") << QString();
        QTest::newRow("a function") << QByteArray("QString name(int x);") << QString();
        QTest::newRow("a class") << QByteArray("class Widget;") << QString();
        QTest::newRow("indented (a member)") << QByteArray("    int m_count = 0;") << QString();
    }
    void mutableGlobals()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, refused);
        bool passed = false;
        const QString error = check(QStringLiteral("check-globals.cmake"), QStringLiteral("src/core/base/probe.cpp"),
                                    "namespace {\n" + line + "\n}\n", &passed);
        QCOMPARE(passed, refused.isEmpty());
        if (!refused.isEmpty()) {
            const QString expected = QStringLiteral("src/core/base/probe.cpp: %1 is a mutable global").arg(refused);
            QVERIFY2(error.contains(expected), qPrintable(error));
            QCOMPARE(error.count(QStringLiteral("is a mutable global")), 1);
        }
    }

    void waitingInPlace_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a nested loop in the run") << QStringLiteral("src/core/run/probe.cpp") << QByteArray("    QEventLoop loop;") << true;
        QTest::newRow("a blocking wait in the store") << QStringLiteral("src/core/store/probe.cpp") << QByteArray("    socket.waitForReadyRead(100);") << true;
        QTest::newRow("a sleep in the session") << QStringLiteral("src/core/session/probe.cpp") << QByteArray("    QThread::msleep(5);") << true;
        QTest::newRow("a nested loop in the platform code") << QStringLiteral("src/core/platform/probe.cpp") << QByteArray("    QEventLoop loop;") << true;
        QTest::newRow("the headless program may wait") << QStringLiteral("src/cli/probe.cpp") << QByteArray("    QEventLoop loop;") << false;
    }
    void waitingInPlace()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, line);
        QFETCH(bool, refused);
        bool passed = false;
        const QString error = check(QStringLiteral("check-layers.cmake"), file, "void f()\n{\n" + line + "\n}\n", &passed);
        QCOMPARE(passed, !refused);
        if (refused) {
            QVERIFY2(error.contains(file + QStringLiteral(" waits in place")), qPrintable(error));
            QCOMPARE(error.count(QStringLiteral("waits in place")), 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestSourceChecks)
#include "test_source_checks.moc"
