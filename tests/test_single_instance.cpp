// One copy per user session: a second start finds the lock held and asks the first copy,
// over a local socket, to bring its window to the front. And whether the process that left
// a record still runs, whatever process was given its id since.
#include "core/platform/processidentity.h"
#include "core/platform/singleinstance.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>
#include <atomic>
#include <thread>

class TestSingleInstance : public QObject
{
    Q_OBJECT
    std::unique_ptr<TestEnv> env;
    int serial = 0;

    QString key() { return QStringLiteral("miaolu-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++serial); }

private Q_SLOTS:
    void initTestCase() { env = std::make_unique<TestEnv>(); }

    void secondStartBringsTheFirstToFront()
    {
        const QString k = key();
        SingleInstance first(k);
        QVERIFY(first.tryAcquire());
        int activated = 0;
        QVERIFY(first.listen([&activated] { ++activated; }));

        SingleInstance second(k);
        QVERIFY(!second.tryAcquire());
        // The second start blocks on its socket; the first copy answers from its event loop.
        std::atomic<int> delivered{-1};
        std::thread asking([&] { delivered = second.askFirstToShow() ? 1 : 0; });
        QTRY_COMPARE(activated, 1);
        QTRY_COMPARE(delivered.load(), 1);
        asking.join();
    }

    // Nobody listens: the second start learns it at once and says so itself.
    void withoutAFirstCopyNothingIsDelivered()
    {
        SingleInstance lone(key());
        QVERIFY(!lone.askFirstToShow());
    }

    // Only the one short request brings the window; other bytes are dropped.
    void otherBytesDoNothing()
    {
        const QString k = key();
        SingleInstance first(k);
        QVERIFY(first.tryAcquire());
        int activated = 0;
        QVERIFY(first.listen([&activated] { ++activated; }));
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        for (const QByteArray& bytes : {QByteArray("quit\n"), QByteArray(200, 'x'), QByteArray("show")}) {
            QLocalSocket peer;
            peer.connectToServer(folder + QLatin1Char('/') + k + QStringLiteral(".socket"));
            QVERIFY(peer.waitForConnected(2000));
            peer.write(bytes);
            QVERIFY(peer.waitForBytesWritten(2000));
            QTest::qWait(50);
            peer.abort();
        }
        QTest::qWait(50);
        QCOMPARE(activated, 0);
    }

    // A socket left by a copy that died is replaced by the next first copy.
    void staleSocketIsReplaced()
    {
        const QString k = key();
        {
            SingleInstance dead(k);
            QVERIFY(dead.tryAcquire());
            QVERIFY(dead.listen({}));
        }
        SingleInstance next(k);
        QVERIFY(next.tryAcquire());
        int activated = 0;
        QVERIFY(next.listen([&activated] { ++activated; }));
        SingleInstance later(k);
        std::atomic<int> delivered{-1};
        std::thread asking([&] { delivered = later.askFirstToShow() ? 1 : 0; });
        QTRY_COMPARE(activated, 1);
        QTRY_COMPARE(delivered.load(), 1);
        asking.join();
    }

    // A record names its process so that a later one given the same id is not taken for it.
    void processIdentity_data()
    {
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("gone");
        QTest::newRow("this process") << "self" << false;
        QTest::newRow("a process that runs") << "running" << false;
        QTest::newRow("a process killed since") << "killed" << true;
        QTest::newRow("its id now another process's") << "id reused" << true;
        QTest::newRow("a process of an earlier boot") << "earlier boot" << true;
        QTest::newRow("a process of another machine") << "other machine" << false;
        QTest::newRow("no name") << "" << true;
        QTest::newRow("not a name") << "pid 42" << true;
    }
    void processIdentity()
    {
        QFETCH(QString, named);
        QFETCH(bool, gone);
        QProcess child;
        child.setProgram(QStringLiteral("sleep"));
        child.setArguments({QStringLiteral("60")});
        child.start();
        QVERIFY(child.waitForStarted());
        const QString running = ProcessIdentity::of(child.processId());
        QVERIFY(!running.isEmpty());
        QStringList parts = running.split(QLatin1Char(' '));
        QCOMPARE(parts.size(), 4);
        QString identity = named;
        if (named == QLatin1String("self")) {
            identity = ProcessIdentity::self();
            QCOMPARE(identity, ProcessIdentity::of(QCoreApplication::applicationPid()));
        } else if (named == QLatin1String("running")) {
            identity = running;
        } else if (named == QLatin1String("killed")) {
            identity = running;
            child.kill();
            QVERIFY(child.waitForFinished());
            QVERIFY(ProcessIdentity::of(child.processId()).isEmpty());
        } else if (named == QLatin1String("id reused")) {
            // The process that left it started earlier under the id the running one has now.
            parts[3] = QString::number(parts.at(3).toLongLong() - 1);
            identity = parts.join(QLatin1Char(' '));
        } else if (named == QLatin1String("earlier boot")) {
            parts[1] = QStringLiteral("00000000-0000-0000-0000-000000000000");
            identity = parts.join(QLatin1Char(' '));
        } else if (named == QLatin1String("other machine")) {
            parts[0] = QStringLiteral("another-machine");
            parts[2] = QStringLiteral("1");
            identity = parts.join(QLatin1Char(' '));
        }
        QCOMPARE(ProcessIdentity::gone(identity), gone);
        child.kill();
        child.waitForFinished();
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
