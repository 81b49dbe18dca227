// The program's start-up as processes: fatal paths, one copy per user, a crashed first copy.
#include "core/platform/processguard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

class TestStartup : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> root;
    QString app;
    // Handed to the child as APPDATA. A test may point it elsewhere before start(), as
    // unusableDatabase() does.
    QString data;

    void makeAppFolder(bool withSettings)
    {
        // Assigning a new folder deletes the one from the test before, with everything in it.
        root = std::make_unique<QTemporaryDir>();
        app = root->path() + QStringLiteral("/app");
        data = root->path() + QStringLiteral("/appdata");
        QDir().mkpath(app);
        QDir().mkpath(data);
        QDir().mkpath(runtime());
        // The runtime folder has to belong to its owner alone (mode 0700), as the XDG rules
        // require.
        QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A copy rather than a link, so that the child's own folder is the temporary one and the
        // files beside it are those of the test.
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/startup_harness"), app + QStringLiteral("/miaolu")));
        if (withSettings)
            QVERIFY(QFile::copy(QStringLiteral(MIAOLU_SOURCE_DIR "/resources/install/miaoluuto.xdv"),
                                app + QStringLiteral("/miaoluuto.xdv")));
    }

    QString runtime() const { return root->path() + QStringLiteral("/runtime"); }

    // Returns without waiting for the process to come up. The caller owns it, and destroying a
    // QProcess that still runs kills it.
    std::unique_ptr<QProcess> start()
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), data);
        // Copies started within one test share this folder and so can meet; each test has its own,
        // apart from the user's real one.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root->path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        p->setProgram(app + QStringLiteral("/miaolu"));
        p->start();
        return p;
    }

    // True as soon as the text appears anywhere in the output, false when the process ends or the
    // time runs out without it. Output read here is used up and won't be returned by a later read.
    static bool waitForLine(QProcess& p, const QByteArray& line, int ms = 30000)
    {
        QByteArray seen;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            // Pieces are gathered because the text may arrive split, and read before the state is
            // checked so that the last words of an ended process still count.
            seen += p.readAllStandardOutput();
            if (seen.contains(line))
                return true;
            if (p.state() == QProcess::NotRunning)
                return false;
            p.waitForReadyRead(200);
        }
        return false;
    }

private Q_SLOTS:
    // A missing settings file is the installation's fault; one that can't be read is named
    // with its line and why (reinstalling would not replace it).
    void missingSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << false << QString();
        QTest::newRow("zero-filled") << QByteArray(4096, '\0') << true << QStringLiteral("第1行含有控制字符0x00");
        QTest::newRow("not UTF-8") << QByteArray("[show]\ntitle=\xd5\xc5\xc8\xfd\n") << true << QStringLiteral("第2行不是UTF-8文字");
        QTest::newRow("format error") << QByteArray("[main]\nlguser=x\n[weburl") << true << QStringLiteral("第3行的节名缺少“]”");
    }
    void missingSettingsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        QFETCH(QString, reason);
        makeAppFolder(false);
        const QString file = app + QStringLiteral("/miaoluuto.xdv");
        if (present) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        auto p = start();
        QVERIFY(p->waitForFinished(30000));
        // An exit status keeps only eight bits on Unix, so -1 is seen here as 255.
        QCOMPARE(p->exitCode(), 255);
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        if (present) {
            QVERIFY2(out.contains(QStringLiteral("MESSAGE 提示\t<font color=red size=4><B>设置文件 %1 无法读取：%2。").arg(file, reason)),
                     qPrintable(out));
            QVERIFY(!out.contains(QStringLiteral("重新安装")));
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // The unreadable file must stay byte for byte as it was, so that the user can still
            // repair it.
            QCOMPARE(f.readAll(), content);
        } else {
            QVERIFY2(out.contains(QStringLiteral("MESSAGE 提示\t<font color=red size=4><B>程序文件缺少，请重新安装程序或者联系</BR>客服QQ:")),
                     qPrintable(out));
        }
        QVERIFY(!out.contains(QStringLiteral("READY")));
        QVERIFY(!QDir(data + QStringLiteral("/Miaolul")).exists());
        QVERIFY(!QFile::exists(app + QStringLiteral("/mlaumiaolu.dll")));
    }

    void unusableDatabase()
    {
        makeAppFolder(true);
        // The support number is the settings' one.
        {
            QFile settings(app + QStringLiteral("/miaoluuto.xdv"));
            QVERIFY(settings.open(QIODevice::ReadWrite));
            QByteArray text = settings.readAll();
            const qsizetype at = text.indexOf("\nqq=");
            QVERIFY(at >= 0);
            text.replace(at, text.indexOf('\n', at + 1) - at, "\nqq=@ByteArray(" + QByteArray("12345").toBase64() + ")");
            settings.resize(0);
            settings.write(text);
        }
        QFile blocker(data + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        data = blocker.fileName();
        QVERIFY(QDir(app).mkdir(QStringLiteral("mlaumiaolu.dll")));
        auto p = start();
        QVERIFY(p->waitForFinished(30000));
        QCOMPARE(p->exitCode(), 255);
        const QString out = QString::fromUtf8(p->readAllStandardOutput());
        // The installation's words with the support number, then the file and why, in Chinese
        // (the driver's words after it).
        QVERIFY2(out.contains(QStringLiteral("MESSAGE 提示\t<font color=red size=4><B>程序因计算机权限无法安装，请联系</BR>客服QQ:12345解决</B></font>"
                                             "<BR><font color=red>数据库文件 %1/mlaumiaolu.dll：无法打开文件：").arg(app)),
                 qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral("（unable to open database file")), qPrintable(out));
        QVERIFY(!out.contains(QStringLiteral("READY")));
    }

    void oneCopyPerUserAndCrashRecovery()
    {
        makeAppFolder(true);
        auto first = start();
        // Waiting for READY settles which copy is first; without it the two starts would race.
        QVERIFY(waitForLine(*first, "READY"));

        // A second start hands over to the first copy, which comes to the front, and ends
        // without a word.
        auto second = start();
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitCode(), 0);
        const QString said = QString::fromUtf8(second->readAllStandardOutput());
        QVERIFY2(!said.contains(QStringLiteral("MESSAGE")) && !said.contains(QStringLiteral("READY")), qPrintable(said));
        QCOMPARE(first->state(), QProcess::Running);

        ::kill(pid_t(first->processId()), SIGKILL);
        // SIGKILL leaves the first copy no chance to clean up. Waiting also reaps it, so that its
        // process id is gone before the third start.
        QVERIFY(first->waitForFinished(10000));

        auto third = start();
        QVERIFY(waitForLine(*third, "READY"));
        third->kill();
        third->waitForFinished();
    }

    // A save cut short by kill -9 leaves its unfinished copy with the sealed password; the next
    // start removes it, and nothing the user named.
    void unfinishedSaveRemoved()
    {
        makeAppFolder(true);
        const QString left = app + QStringLiteral("/.miaoluuto.xdv.partial-save-00ff00ff00ff00ff");
        const QString backup = app + QStringLiteral("/miaoluuto.xdv.Qx7Lm2");
        for (const QString& copy : {left, backup}) {
            QVERIFY(QFile::copy(app + QStringLiteral("/miaoluuto.xdv"), copy));
            QFile f(copy);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // Both copies are made a day old, so age can't be what decides that one is removed and
            // the other kept.
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
        auto p = start();
        QVERIFY(waitForLine(*p, "READY"));
        QVERIFY(!QFile::exists(left));
        QVERIFY(QFile::exists(backup));
        QVERIFY(QFile::exists(app + QStringLiteral("/miaoluuto.xdv")));
        p->kill();
        p->waitForFinished();
    }

    void startsWithoutStyleSheet()
    {
        makeAppFolder(true);
        QVERIFY(!QFile::exists(app + QStringLiteral("/jie.qss")));
        auto p = start();
        QVERIFY(waitForLine(*p, "READY"));
        // A crash of the running program leaves no core file to hold the password.
        QFile limits(QStringLiteral("/proc/%1/limits").arg(p->processId()));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        // The row holds the soft limit, then the hard one; both must be 0.
        QVERIFY(QRegularExpression(QStringLiteral("Max core file size\\s+0\\s+0\\s")).match(QString::fromLatin1(limits.readAll())).hasMatch());
        p->kill();
        p->waitForFinished();
    }

    void coreDumpsSwitchedOff()
    {
        // This changes the test process itself, and children inherit its limits. Run before
        // startsWithoutStyleSheet(), it could make that test pass without the program doing
        // anything, so it stays last.
        Platform::disableCoreDumps();
        rlimit core{};
        QCOMPARE(getrlimit(RLIMIT_CORE, &core), 0);
        QCOMPARE(core.rlim_cur, rlim_t(0));
        QCOMPARE(core.rlim_max, rlim_t(0));
        QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
