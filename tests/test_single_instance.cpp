// One copy per user session: a second start finds the lock held and asks the first copy,
// over a local socket, to bring its window to the front.
#include "core/platform/singleinstance.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QLocalSocket>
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
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
