// `cmake --install` into a temporary prefix: what lands where, the menu entry, the metainfo,
// the icons and the manual page checked by their own validators, and the installed miaolu-cli
// run from a read-only prefix with a fresh home against the stand-in site.
#include "cli/clioptions.h"
#include "core/base/apppaths.h"
#include "tests/test_cli_support.h"

#include <QDirIterator>
#include <QImage>
#include <QStandardPaths>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QProcess>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace CliTest;

namespace {
// These come from the build's install settings and are relative to the prefix; inPrefix() turns
// them into full paths.
const QString kBin = QStringLiteral(MIAOLU_INSTALL_BINDIR);
const QString kLib = QStringLiteral(MIAOLU_INSTALL_LIBDIR);
const QString kData = QStringLiteral(MIAOLU_INSTALL_DATADIR);
const QString kShare = QStringLiteral(MIAOLU_INSTALL_SHAREDIR);
const QString kMan = QStringLiteral(MIAOLU_INSTALL_MANDIR);
const QString kDoc = QStringLiteral(MIAOLU_INSTALL_DOCDIR);
const QString kMetainfo = QStringLiteral("io.github.miaolu.miaolu.metainfo.xml");

// The outcome of one finished tool. The code stays -1 also when the tool crashed or ran past its
// limit, so a caller's check for 0 covers these cases too.
struct Ran
{
    int code = -1;
    QString out;
    QString err;
};

// A tool run to its end; code -1 when it could not start.
Ran tool(const QString& program, const QStringList& arguments, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    Ran r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    // Returns before the output is read, so a failure here leaves out and err empty.
    if (!p.waitForStarted(30000) || !p.waitForFinished(kProcessLimitMs))
        return r;
    // exitCode() means something only after a normal exit; a crash is turned into -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Looks the tool up on the PATH. A missing one gives a warning and an empty path, which tool()
// then fails to start, so the caller's check on the code fails with the cause already printed.
QString need(const char* name)
{
    const QString path = QStandardPaths::findExecutable(QLatin1String(name));
    if (path.isEmpty())
        qWarning("%s is missing: install the packages of tools/debian-packages.txt", name);
    return path;
}

void makeReadOnly(const QString& root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    // The iterator does not return the root itself, so it is put in by hand; with the root
    // writable, new files could still be made there.
    QStringList all{root};
    while (it.hasNext())
        all << it.next();
    for (const QString& path : all) {
        const QFileInfo info(path);
        // Setting permissions follows a link and would change its target, which may lie outside
        // this tree.
        if (info.isSymLink())
            continue;
        // Takes the write bits away and leaves the rest: 0755 becomes 0555, so programs can still
        // be started.
        QFile::setPermissions(path, info.permissions() & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther));
    }
}

// The counterpart of makeReadOnly(), for the owner only: files can't be removed from a folder
// without write permission, and the temporary folder has to be deleted at the end.
void makeWritable(const QString& root)
{
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList all{root};
    while (it.hasNext())
        all << it.next();
    for (const QString& path : all)
        if (!QFileInfo(path).isSymLink())
            QFile::setPermissions(path, QFileInfo(path).permissions() | QFile::WriteOwner | QFile::WriteUser);
}

// The permission bits without the file type: 0100600 for a regular file gives 0600. lstat() looks
// at a link itself, not at its target. A missing path gives -1, which equals no real mode.
int modeOf(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Every file under a folder with its bytes, to show a run wrote nothing there.
QMap<QString, QByteArray> treeSnapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        // Keyed by relative path, so two snapshots compare with one ==: a file added, removed or
        // changed makes them differ.
        files.insert(QDir(root).relativeFilePath(path), f.readAll());
    }
    return files;
}

// Where runsFromItsPlace() starts the program: a copy of the installed prefix, or one folder
// holding the program and its installation files. The data table carries the value as an int.
enum class Place { InstalledReadOnly, FolderReadOnly, FolderWritable };
}

class TestInstall : public QObject
{
    Q_OBJECT
    QTemporaryDir m_root;
    QString m_prefix;
    QTemporaryDir m_packageDir;
    bool m_packagesMade = false;
    QString m_packageLog;

    QString inPrefix(const QString& relative) const { return m_prefix + QLatin1Char('/') + relative; }

    // The .deb of a package of this build, made by cpack once, into a folder of the test's own.
    QString package(const QString& name)
    {
        if (!m_packagesMade) {
            m_packagesMade = true;
            const QString cpack = QFileInfo(QStringLiteral(MIAOLU_CMAKE_COMMAND)).absolutePath() + QStringLiteral("/cpack");
            const Ran r = tool(cpack, {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                       QStringLiteral(MIAOLU_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), m_packageDir.path()});
            m_packageLog = r.out + r.err;
        }
        const QStringList debs = QDir(m_packageDir.path()).entryList({name + QStringLiteral("_" MIAOLU_VERSION_TEXT "_*.deb")});
        if (debs.size() != 1) {
            qWarning("%s", qPrintable(m_packageLog));
            return QString();
        }
        return m_packageDir.filePath(debs.first());
    }

    // The paths a package holds (dpkg-deb -c), without the leading "./".
    static QStringList packageFiles(const QString& deb)
    {
        const Ran r = tool(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
        static const QRegularExpression entry(QStringLiteral(" \\./(\\S+?)/?(?: -> .*)?$"), QRegularExpression::MultilineOption);
        QStringList files;
        for (auto m = entry.globalMatch(r.out); m.hasNext();)
            files << m.next().captured(1);
        return files;
    }

    static QString packageField(const QString& deb, const QString& field)
    {
        return tool(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, field}).out.trimmed();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_prefix = m_root.filePath(QStringLiteral("prefix"));
        // Installs from the build folder as it stands, so the build has to be finished first. If
        // this fails, Qt Test runs none of the test functions.
        const Ran r = tool(QStringLiteral(MIAOLU_CMAKE_COMMAND),
                           {QStringLiteral("--install"), QStringLiteral(MIAOLU_BINARY_DIR), QStringLiteral("--prefix"), m_prefix});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
    }

    void filesLandWhereTheyBelong_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString& p : {kBin + "/miaolu", kBin + "/miaolu-cli", kBin + "/miaolu-site", kLib + "/libmiaolucore.so",
                                 kLib + "/libmiaolugui.so", kLib + "/libmiaoluengine.so", kLib + "/libmiaoluengineview.so", kShare + "/applications/miaolu.desktop",
                                 kShare + "/metainfo/" + kMetainfo, kMan + "/man1/miaolu.1.gz", kMan + "/man1/miaolu-cli.1.gz",
                                 kMan + "/man1/miaolu-site.1.gz", kDoc + "/copyright", kDoc + "/changelog.gz",
                                 kShare + "/doc/miaolu-testsite/copyright", kShare + "/doc/miaolu-testsite/changelog.gz",
                                 kShare + "/lintian/overrides/miaolu",
                                 kDoc + "/examples/miaolu-cli.service", kDoc + "/examples/miaolu-cli.timer", kDoc + "/README.md"})
            QTest::newRow(qPrintable(p)) << p;
        // Every installation file the program ships, in the program's data folder.
        const QString shipped = QStringLiteral(MIAOLU_SOURCE_DIR "/resources/install");
        QDirIterator it(shipped, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString rel = QDir(shipped).relativeFilePath(it.next());
            QTest::newRow(qPrintable(kData + QLatin1Char('/') + rel)) << kData + QLatin1Char('/') + rel;
        }
    }
    void filesLandWhereTheyBelong()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(inPrefix(path)).isFile(), qPrintable(path));
        if (path.startsWith(kData + QLatin1Char('/'))) {
            const QString shipped = QStringLiteral(MIAOLU_SOURCE_DIR "/resources/install/") + path.mid(kData.size() + 1);
            QFile a(shipped), b(inPrefix(path));
            QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
            QVERIFY(a.readAll() == b.readAll());
        }
    }

    // The programs find their libraries in the prefix, not in the build folder.
    // The engine's libraries are loaded by the core from its own folder; the programs start
    // without Qt WebEngine.
    void programsLoadTheInstalledLibraries_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("miaolu") << kBin + QStringLiteral("/miaolu");
        QTest::newRow("miaolu-cli") << kBin + QStringLiteral("/miaolu-cli");
        QTest::newRow("miaolu-site") << kBin + QStringLiteral("/miaolu-site");
        QTest::newRow("engine") << kLib + QStringLiteral("/libmiaoluengine.so");
        QTest::newRow("engine view") << kLib + QStringLiteral("/libmiaoluengineview.so");
    }
    void programsLoadTheInstalledLibraries()
    {
        QFETCH(QString, program);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        const Ran r = tool(need("ldd"), {inPrefix(program)}, env);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(!r.out.contains(QStringLiteral("not found")), qPrintable(r.out));
        static const QRegularExpression found(QStringLiteral("(libmiaolu\\w+\\.so) => (\\S+)"));
        QStringList libraries;
        for (auto m = found.globalMatch(r.out); m.hasNext();) {
            const auto lib = m.next();
            libraries << lib.captured(1);
            QCOMPARE(QDir::cleanPath(lib.captured(2)), QDir::cleanPath(inPrefix(kLib + QLatin1Char('/') + lib.captured(1))));
        }
        const bool engine = program.contains(QLatin1String("libmiaoluengine"));
        if (!program.endsWith(QLatin1String("engineview.so")))
            QVERIFY2(libraries.contains(QStringLiteral("libmiaolucore.so")), qPrintable(r.out));
        if (program.endsWith(QLatin1String("/miaolu")))
            QVERIFY2(libraries.contains(QStringLiteral("libmiaolugui.so")), qPrintable(r.out));
        QCOMPARE(r.out.contains(QStringLiteral("libQt6WebEngine")), engine);
        QVERIFY2(!r.out.contains(QStringLiteral(MIAOLU_BINARY_DIR)), qPrintable(r.out));
        const Ran version = tool(inPrefix(kBin + QStringLiteral("/miaolu-cli")), {QStringLiteral("--version")}, env);
        QCOMPARE(version.code, 0);
        QCOMPARE(version.out, QStringLiteral("miaolu-cli " MIAOLU_VERSION_TEXT "\n"));
    }

    // The package names what no library lookup finds: without the engine's helper process
    // a clean machine can't log in.
    void packageDependsOnWhatLoadsAtRunTime()
    {
        const QString deb = package(QStringLiteral("miaolu"));
        QVERIFY2(!deb.isEmpty(), "cpack made no package miaolu");
        QStringList named;
        for (const QString& d : packageField(deb, QStringLiteral("Depends")).split(QLatin1Char(',')))
            named << d.section(QLatin1Char('('), 0, 0).trimmed();
        const QString helper = QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/QtWebEngineProcess");
        const QString sqlite = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/sqldrivers/libqsqlite.so");
        for (const QString& file : {helper, sqlite}) {
            QProcess dpkg;
            dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-S"), file});
            QVERIFY(dpkg.waitForFinished(30000));
            const QString package = QString::fromUtf8(dpkg.readAllStandardOutput()).section(QLatin1Char(':'), 0, 0).trimmed();
            QVERIFY2(!package.isEmpty(), qPrintable(file));
            QVERIFY2(named.contains(package), qPrintable(package + QStringLiteral(" not in ") + named.join(QStringLiteral(", "))));
        }
        // The keyring: QtKeychain, linked, and the libsecret it loads.
        for (const char* library : {"libqt6keychain.so.1", "libsecret-1.so.0"}) {
            QProcess dpkg;
            dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-S"), QLatin1String(library)});
            QVERIFY(dpkg.waitForFinished(30000));
            const QString package = QString::fromUtf8(dpkg.readAllStandardOutput()).section(QLatin1Char(':'), 0, 0).trimmed();
            QVERIFY2(!package.isEmpty(), library);
            QVERIFY2(named.contains(package), qPrintable(package + QStringLiteral(" not in ") + named.join(QStringLiteral(", "))));
        }
    }

    // The user's package holds what a user runs; the stand-in site, a tool for tests and
    // demos, is a package of its own that needs the user's package of the same build. Each has
    // its copyright, its changelog and a manual page for every program it puts in /usr/bin.
    void packageContents_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("held");
        const struct {
            const char* name;
            const char* path;
            bool held;
        } rows[] = {
            {"miaolu", "usr/bin/miaolu", true},
            {"miaolu", "usr/bin/miaolu-cli", true},
            {"miaolu", "usr/bin/miaolu-site", false},
            {"miaolu", "usr/share/man/man1/miaolu-site.1.gz", false},
            {"miaolu", "usr/share/doc/miaolu/copyright", true},
            {"miaolu", "usr/share/doc/miaolu/changelog.gz", true},
            {"miaolu", "usr/share/lintian/overrides/miaolu", true},
            {"miaolu", "usr/share/applications/miaolu.desktop", true},
            {"miaolu", "usr/share/metainfo/io.github.miaolu.miaolu.metainfo.xml", true},
            {"miaolu-testsite", "usr/bin/miaolu-site", true},
            {"miaolu-testsite", "usr/share/man/man1/miaolu-site.1.gz", true},
            {"miaolu-testsite", "usr/share/doc/miaolu-testsite/copyright", true},
            {"miaolu-testsite", "usr/share/doc/miaolu-testsite/changelog.gz", true},
            {"miaolu-testsite", "usr/bin/miaolu", false},
            {"miaolu-testsite", "usr/bin/miaolu-cli", false},
        };
        for (const auto& r : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(r.name), QLatin1String(r.path))))
                << QString::fromLatin1(r.name) << QString::fromLatin1(r.path) << r.held;
    }
    void packageContents()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(bool, held);
        const QString deb = package(name);
        QVERIFY2(!deb.isEmpty(), qPrintable(QStringLiteral("cpack made no package ") + name));
        const QStringList files = packageFiles(deb);
        QVERIFY2(files.contains(path) == held, qPrintable(files.join(QLatin1Char('\n'))));
    }

    void packageFields_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("miaolu") << QStringLiteral("miaolu");
        QTest::newRow("miaolu-testsite") << QStringLiteral("miaolu-testsite");
    }
    void packageFields()
    {
        QFETCH(QString, name);
        const QString deb = package(name);
        QVERIFY2(!deb.isEmpty(), qPrintable(QStringLiteral("cpack made no package ") + name));
        // Every program in /usr/bin with its page.
        const QStringList files = packageFiles(deb);
        int programs = 0;
        for (const QString& f : files) {
            if (!f.startsWith(QLatin1String("usr/bin/")))
                continue;
            ++programs;
            const QString page = QStringLiteral("usr/share/man/man1/") + f.mid(8) + QStringLiteral(".1.gz");
            QVERIFY2(files.contains(page), qPrintable(page));
        }
        QVERIFY(programs > 0);
        // The maintainer is the build's setting, and the changelog is signed by the same.
        QFile cache(QStringLiteral(MIAOLU_BINARY_DIR "/CMakeCache.txt"));
        QVERIFY(cache.open(QIODevice::ReadOnly));
        static const QRegularExpression setting(QStringLiteral("^MIAOLU_PACKAGE_MAINTAINER:STRING=(.*)$"), QRegularExpression::MultilineOption);
        const QString maintainer = setting.match(QString::fromUtf8(cache.readAll())).captured(1);
        QVERIFY(!maintainer.isEmpty());
        QCOMPARE(packageField(deb, QStringLiteral("Maintainer")), maintainer);
        const Ran changelog = tool(need("gzip"), {QStringLiteral("-dc"), inPrefix(kShare + QStringLiteral("/doc/") + name + QStringLiteral("/changelog.gz"))});
        QCOMPARE(changelog.code, 0);
        QVERIFY2(changelog.out.startsWith(QStringLiteral("miaolu (" MIAOLU_VERSION_TEXT ") ")), qPrintable(changelog.out));
        QVERIFY2(changelog.out.contains(QStringLiteral("\n -- ") + maintainer + QStringLiteral("  ")), qPrintable(changelog.out));
        if (name == QLatin1String("miaolu-testsite"))
            QVERIFY(packageField(deb, QStringLiteral("Depends")).split(QStringLiteral(", ")).contains(QStringLiteral("miaolu (= " MIAOLU_VERSION_TEXT ")")));
        // Debian wants the long description within 80 columns.
        for (const QString& line : packageField(deb, QStringLiteral("Description")).split(QLatin1Char('\n')))
            QVERIFY2(line.size() <= 80, qPrintable(line));
    }

    // The packages as Debian checks them: no lintian error or warning, and none of the notes
    // of an unhardened, half-stripped build, of a library that ends the process, or of an
    // override that no longer matches.
    void lintianFindsNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("miaolu") << QStringLiteral("miaolu");
        QTest::newRow("miaolu-testsite") << QStringLiteral("miaolu-testsite");
    }
    void lintianFindsNothing()
    {
        QFETCH(QString, name);
        const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
        if (lintian.isEmpty())
            QSKIP("lintian is not installed");
        const QString deb = package(name);
        QVERIFY2(!deb.isEmpty(), qPrintable(QStringLiteral("cpack made no package ") + name));
        const Ran r = tool(lintian, {QStringLiteral("--display-info"), QStringLiteral("--display-experimental"), QStringLiteral("--pedantic"),
                                     QStringLiteral("--tag-display-limit"), QStringLiteral("0"), QStringLiteral("--fail-on"),
                                     QStringLiteral("error,warning"), deb});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        // A sanitizer build is not hardened on purpose: there its hardening notes are expected.
        const QString hardening = MIAOLU_HARDENED ? QStringLiteral("hardening-|") : QString();
        const QRegularExpression flagged(QStringLiteral("^(?:[EW]: |[IX]: \\S+: (?:%1exit-in-shared-library|binary-has-unneeded-section|"
                                                        "unused-override|mismatched-override))")
                                             .arg(hardening),
                                         QRegularExpression::MultilineOption);
        QVERIFY2(!flagged.match(r.out).hasMatch(), qPrintable(r.out));
    }

    void desktopEntry()
    {
        const QString file = inPrefix(kShare + QStringLiteral("/applications/miaolu.desktop"));
        const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validate.isEmpty())
            QSKIP("desktop-file-validate is not installed (package desktop-file-utils)");
        // Clean: not even a hint.
        const Ran r = tool(validate, {file});
        QVERIFY2(r.code == 0 && r.out.isEmpty() && r.err.isEmpty(), qPrintable(r.out + r.err));
        // Read as the menu reads it: key=value lines, semicolons part of the value.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QHash<QString, QString> entry;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (eq > 0)
                entry.insert(line.left(eq), line.mid(eq + 1));
        }
        QCOMPARE(entry.value(QStringLiteral("Categories")), QStringLiteral("Network;"));
        QVERIFY(!entry.value(QStringLiteral("Name")).isEmpty());
        QCOMPARE(entry.value(QStringLiteral("Name[zh_CN]")), QStringLiteral("妙鹿自动申请"));
        // What it starts and shows is installed beside it.
        QVERIFY(QFileInfo(inPrefix(kBin + QLatin1Char('/') + entry.value(QStringLiteral("Exec")))).isExecutable());
        const QString icon = entry.value(QStringLiteral("Icon"));
        QVERIFY(QFileInfo(inPrefix(kShare + QStringLiteral("/icons/hicolor/48x48/apps/") + icon + QStringLiteral(".png"))).isFile());
    }

    void metainfo()
    {
        const QString file = inPrefix(kShare + QStringLiteral("/metainfo/") + kMetainfo);
        const QString appstream = QStandardPaths::findExecutable(QStringLiteral("appstreamcli"));
        if (appstream.isEmpty())
            QSKIP("appstreamcli is not installed (package appstream)");
        // Pedantic, and the verdict alone: every issue, a note too, is a line above it.
        const Ran r = tool(appstream, {QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"), file});
        QVERIFY2(r.code == 0 && r.out.trimmed().count(QLatin1Char('\n')) == 0, qPrintable(r.out + r.err));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString xml = QString::fromUtf8(f.readAll());
        QVERIFY(xml.contains(QStringLiteral("<launchable type=\"desktop-id\">miaolu.desktop</launchable>")));
        QVERIFY(xml.contains(QStringLiteral("<release version=\"" MIAOLU_VERSION_TEXT "\"")));
    }

    void icons_data()
    {
        QTest::addColumn<int>("size");
        // One row for each size; "%1x%1" takes the number twice, so 16 gives "16x16".
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            QTest::newRow(qPrintable(QStringLiteral("%1x%1").arg(size))) << size;
    }
    void icons()
    {
        QFETCH(int, size);
        const QString file = inPrefix(kShare + QStringLiteral("/icons/hicolor/%1x%1/apps/miaolu.png").arg(size));
        QImage img;
        QVERIFY2(img.load(file, "PNG"), qPrintable(file));
        // Checks the picture itself, since a folder called 48x48 could hold an icon of another
        // size.
        QCOMPARE(img.size(), QSize(size, size));
        QVERIFY(img.hasAlphaChannel());
        // A round picture: clear corners, a solid middle.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(size / 2, size / 2)), 255);
    }

    // Compressed as Debian wants: gzip at its best (XFL 2), no file name and no time in the
    // header, so the same build gives the same bytes.
    void compressedAsDebianWants_data()
    {
        QTest::addColumn<QString>("path");
        for (const QString& p : {kMan + "/man1/miaolu.1.gz", kMan + "/man1/miaolu-cli.1.gz", kMan + "/man1/miaolu-site.1.gz",
                                 kDoc + "/changelog.gz", kShare + "/doc/miaolu-testsite/changelog.gz"})
            QTest::newRow(qPrintable(p)) << p;
    }
    void compressedAsDebianWants()
    {
        QFETCH(QString, path);
        QFile f(inPrefix(path));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(10);
        QCOMPARE(head.size(), 10);
        QCOMPARE(quint8(head[0]), quint8(0x1f));
        QCOMPARE(quint8(head[1]), quint8(0x8b));
        QCOMPARE(quint8(head[3]) & 0x08, 0);   // FNAME
        QCOMPARE(head.mid(4, 4), QByteArray(4, '\0'));   // MTIME
        QCOMPARE(quint8(head[8]), quint8(2));
    }

    // Every program's page, read as man reads it: groff without a warning, the program's name
    // and version, and every option of the installed program's --help.
    void manualPage_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("anOption");
        QTest::addColumn<int>("leastOptions");
        QTest::newRow("miaolu, by hand") << QStringLiteral("miaolu") << QString() << 0;
        QTest::newRow("miaolu-cli, from --help") << QStringLiteral("miaolu-cli") << QStringLiteral("--password-file") << 18;
        QTest::newRow("miaolu-site, from --help") << QStringLiteral("miaolu-site") << QStringLiteral("--write-settings") << 20;
    }
    void manualPage()
    {
        QFETCH(QString, program);
        QFETCH(QString, anOption);
        QFETCH(int, leastOptions);
        const Ran unpacked = tool(need("gzip"), {QStringLiteral("-dc"), inPrefix(kMan + QStringLiteral("/man1/") + program + QStringLiteral(".1.gz"))});
        QCOMPARE(unpacked.code, 0);
        QTemporaryDir dir;
        const QString page = dir.filePath(program + QStringLiteral(".1"));
        {
            QFile f(page);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(unpacked.out.toUtf8());
        }
        const QString groff = need("groff");
        const Ran lint = tool(groff, {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-ww"), QStringLiteral("-z"), page});
        QVERIFY2(lint.code == 0 && lint.err.isEmpty(), qPrintable(lint.err));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GROFF_NO_SGR"), QStringLiteral("1"));
        const Ran text = tool(groff, {QStringLiteral("-man"), QStringLiteral("-Tutf8"), QStringLiteral("-P-cbou"),
                                      QStringLiteral("-rLL=200n"), page}, env);
        QCOMPARE(text.code, 0);
        // groff prints a hyphen as U+2010 in UTF-8 output; read it back as ASCII.
        QString rendered = text.out;
        rendered.replace(QChar(0x2010), QLatin1Char('-')).replace(QChar(0x2212), QLatin1Char('-'));
        QVERIFY2(rendered.contains(QStringLiteral("NAME\n       ") + program + QStringLiteral(" - ")), qPrintable(rendered));
        QVERIFY2(rendered.contains(program + QStringLiteral(" " MIAOLU_VERSION_TEXT)), qPrintable(rendered));
        if (anOption.isEmpty())
            return;
        const Ran help = tool(inPrefix(kBin + QLatin1Char('/') + program), {QStringLiteral("--help")});
        QCOMPARE(help.code, 0);
        static const QRegularExpression option(QStringLiteral("^\\s+(?:-\\w, )?(--[a-z-]+)"), QRegularExpression::MultilineOption);
        QStringList names;
        for (auto m = option.globalMatch(help.out); m.hasNext();)
            names << m.next().captured(1);
        QVERIFY(names.contains(anOption));
        QVERIFY(names.size() >= leastOptions);
        for (const QString& n : names)
            QVERIFY2(rendered.contains(n), qPrintable(n));
    }

    // The scheduled-run examples start the installed program with a password file, never a
    // password; a user's service manager has no network-online.target, so the program waits
    // for the site itself, and the unit tries again only where a retry can help.
    void scheduledRunExamples()
    {
        QFile service(inPrefix(kDoc + QStringLiteral("/examples/miaolu-cli.service")));
        QVERIFY(service.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(service.readAll());
        const QString exec = QStringLiteral("ExecStart=") + QDir::cleanPath(inPrefix(kBin)) + QStringLiteral("/miaolu-cli ");
        QVERIFY2(text.contains(exec), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("--password-file ")));
        QVERIFY(!text.contains(QStringLiteral("--password-env")) && !text.contains(QStringLiteral("Environment=")));
        QMap<QString, QString> keys;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1Char('#')) || !line.contains(QLatin1Char('=')))
                continue;
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
        }
        for (const QString& key : {QStringLiteral("Wants"), QStringLiteral("After"), QStringLiteral("Requires")})
            QVERIFY2(!keys.value(key).contains(QStringLiteral("network")), qPrintable(key + QLatin1Char('=') + keys.value(key)));

        // The command line is one the program takes, with the wait for the site on.
        const QStringList arguments = keys.value(QStringLiteral("ExecStart")).split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1);
        const Cli::ParseResult parsed = Cli::parseOptions(arguments);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QVERIFY(parsed.options.waitNetworkSecs.value_or(0) > 0);

        // Tried again after a pause, a few times a day, on the statuses a later try may pass.
        QCOMPARE(keys.value(QStringLiteral("Restart")), QStringLiteral("on-failure"));
        QVERIFY(!keys.value(QStringLiteral("RestartSec")).isEmpty());
        QVERIFY(!keys.value(QStringLiteral("StartLimitIntervalSec")).isEmpty());
        QVERIFY(keys.value(QStringLiteral("StartLimitBurst")).toInt() > 1);
        const QStringList prevented = keys.value(QStringLiteral("RestartPreventExitStatus")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QList<int> mayPass{Cli::ExitLogin, Cli::ExitNoPageCount, Cli::ExitSiteFailing};
        for (const int status : {Cli::ExitUsage, Cli::ExitLogin, Cli::ExitNoPageCount, Cli::ExitSetup, Cli::ExitPagesChanged,
                                 Cli::ExitSiteFailing, Cli::ExitOutput, Cli::ExitRefused, Cli::ExitPagesLost, Cli::ExitPerson,
                                 Cli::ExitInterrupted})
            QVERIFY2(prevented.contains(QString::number(status)) != mayPass.contains(status), qPrintable(QString::number(status)));
        QCOMPARE(prevented.size(), 8);
    }

    // systemd's own reading of both units, as the system's and as a user's manager.
    void scheduledRunUnitsVerify_data()
    {
        QTest::addColumn<bool>("user");
        QTest::newRow("a user's manager") << true;
        QTest::newRow("the system's") << false;
    }
    void scheduledRunUnitsVerify()
    {
        QFETCH(bool, user);
        const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
        if (analyze.isEmpty())
            QSKIP("systemd-analyze is missing: install the package systemd (tools/debian-packages.txt) to check the units");
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A user's manager needs a runtime folder of its own; nothing is started.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        QStringList arguments{QStringLiteral("verify"), QStringLiteral("--man=no")};
        if (user)
            arguments.prepend(QStringLiteral("--user"));
        arguments << inPrefix(kDoc + QStringLiteral("/examples/miaolu-cli.timer"))
                  << inPrefix(kDoc + QStringLiteral("/examples/miaolu-cli.service"));
        const Ran r = tool(analyze, arguments, env);
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        for (const QString& line : r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            QVERIFY2(!line.contains(QStringLiteral("Unknown")) && !line.contains(QStringLiteral("Failed to parse"))
                         && !line.contains(QStringLiteral("Invalid")) && !line.contains(QStringLiteral("ignoring")),
                     qPrintable(line));
    }

    // Where the program keeps its files, decided without starting it.
    void layoutDecision()
    {
        // In the build folder the program, its installation files, settings and logs share one
        // folder.
        const AppPaths::Layout build = AppPaths::layoutFor(QStringLiteral(MIAOLU_APP_DIR));
        QVERIFY(!build.perUser);
        QCOMPARE(build.appFolder, QStringLiteral(MIAOLU_APP_DIR));
        QCOMPARE(build.installFolder, QStringLiteral(MIAOLU_APP_DIR));
        QCOMPARE(build.logFolder, QStringLiteral(MIAOLU_APP_DIR));
        // Installed, the user's folders even where the program's folder could be written: the
        // settings with the configuration, the logs with the state, never the data folder an
        // install into ~/.local fills.
        const AppPaths::Layout installed = AppPaths::layoutFor(QDir::cleanPath(inPrefix(kBin)));
        QVERIFY(installed.perUser);
        QCOMPARE(installed.installFolder, QDir::cleanPath(inPrefix(kData)));
        // Computed the same way from the standard location, so the expectation follows the
        // environment the test runs in.
        QCOMPARE(installed.appFolder, QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/miaolu"));
        QCOMPARE(installed.logFolder, AppPaths::userLogFolder());
        const QByteArray state = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", "/somewhere/state");
        QCOMPARE(AppPaths::userLogFolder(), QStringLiteral("/somewhere/state/miaolu"));
        qputenv("XDG_STATE_HOME", "relative/state");   // not absolute: ignored, as the XDG rules say
        QCOMPARE(AppPaths::userLogFolder(), QDir::homePath() + QStringLiteral("/.local/state/miaolu"));
        // The environment belongs to the whole process, so the old value goes back for later
        // tests. A variable that was unset comes back empty, which the XDG rules treat as unset.
        qputenv("XDG_STATE_HOME", state);
    }

    // An older version kept the settings in the data folder: the first start moves them (with
    // the log markers) to the configuration folder and says so in the log; keys the shipped
    // file has and the user's lacks are added, no value of the user's changes; later starts
    // move nothing again.
    void settingsMovedOnce()
    {
        Sandbox box;
        TrialSite site;
        // Six items at six a page make a single page, the one that --pages 1 reads.
        site.setItemCount(6);
        site.setItemsPerPage(6);
        QVERIFY(site.listen());
        QTemporaryDir placeRoot;
        QCOMPARE(tool(QStringLiteral("cp"), {QStringLiteral("-a"), m_prefix, placeRoot.filePath(QStringLiteral("prefix"))}).code, 0);
        const QString program = placeRoot.filePath(QStringLiteral("prefix/") + kBin + QStringLiteral("/miaolu-cli"));

        const QString former = box.path(QStringLiteral("data/miaolu"));
        const QString formerSettings = former + QStringLiteral("/miaoluuto.xdv");
        QVERIFY(QDir().mkpath(former));
        QVERIFY(QFile::copy(QStringLiteral(MIAOLU_SOURCE_DIR "/resources/install/miaoluuto.xdv"), formerSettings));
        // The permissions are set here, so the file starts out readable and writable by its owner.
        QVERIFY(QFile::setPermissions(formerSettings, QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(site.writeSettingsFile(formerSettings, *site.account(QStringLiteral("demo"))));
        // Read after the site has written its account into the file, so the expected bytes below
        // start from what the program will really find.
        QByteArray old = [&] { QFile f(formerSettings); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        // A hand note, and a key this older file lacks.
        old = "# kept by hand\n" + old.replace("save=1\n", "");
        {
            QFile f(formerSettings);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(old);
        }
        // An empty file by this name beside the settings asks for a log. It must move along with
        // them, and the log is read further down.
        QFile(former + QStringLiteral("/debug")).open(QIODevice::WriteOnly);

        const QProcessEnvironment env = box.environment();
        const QString userFolder = box.path(QStringLiteral("config/miaolu"));
        const QString userSettings = userFolder + QStringLiteral("/miaoluuto.xdv");
        // No account is given on the command line, so exit code 0 also shows that the moved
        // settings were read.
        Result r = run(program, {QStringLiteral("--pages"), QStringLiteral("1")}, env);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        // The former file must be gone: the settings are moved, not copied.
        QVERIFY(!QFileInfo::exists(formerSettings));
        QVERIFY(QFileInfo::exists(userFolder + QStringLiteral("/debug")));
        QCOMPARE(modeOf(userSettings), 0600);
        QFile moved(userSettings);
        QVERIFY(moved.open(QIODevice::ReadOnly));
        const QByteArray now = moved.readAll();
        // The one difference allowed is the missing key, put in directly after "clicknum=0"; the
        // hand-written note stays the first line. replace() works on a copy, so old itself is not
        // changed.
        QCOMPARE(now, QByteArray(old).replace("clicknum=0\n", "clicknum=0\nsave=1\n"));
        const QStringList logs = QDir(box.path(QStringLiteral("home/.local/state/miaolu"))).entryList({QStringLiteral("miaolu-cli.*.log")});
        QCOMPARE(logs.size(), 1);
        QFile log(box.path(QStringLiteral("home/.local/state/miaolu/")) + logs.first());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logText = QString::fromUtf8(log.readAll());
        QVERIFY2(logText.contains(QStringLiteral("settings: moved from %1 to %2").arg(formerSettings, userSettings)), qPrintable(logText));
        // The log names an added key by its section and name, here mail/save.
        QVERIFY2(logText.contains(QStringLiteral("settings: added from the shipped file: mail/save")), qPrintable(logText));

        // Moved once: a file that turns up there later stays where it is.
        QFile later(formerSettings);
        QVERIFY(later.open(QIODevice::WriteOnly));
        // The content differs on purpose: if this file were moved or merged again, the comparison
        // at the end would show it.
        later.write("[show]\ntitle=stale\n");
        later.close();
        r = run(program, {QStringLiteral("--pages"), QStringLiteral("1")}, env);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY(QFileInfo::exists(formerSettings));
        QFile again(userSettings);
        QVERIFY(again.open(QIODevice::ReadOnly));
        QCOMPARE(again.readAll(), now);
    }

    // The README's own install into ~/.local puts the shipped files in ~/.local/share/miaolu,
    // where older versions kept the user's: the user's settings live apart from them now, and
    // a second install overwrites nothing of the user's.
    void installIntoHomeLocal_data()
    {
        QTest::addColumn<bool>("olderVersionsFile");
        QTest::newRow("a first install") << false;
        QTest::newRow("over an older version's settings") << true;
    }
    void installIntoHomeLocal()
    {
        QFETCH(bool, olderVersionsFile);
        Sandbox box;
        const QString home = box.path(QStringLiteral("home"));
        const QString local = home + QStringLiteral("/.local");
        const auto install = [&] {
            QVERIFY(QDir().mkpath(local));
            QCOMPARE(tool(QStringLiteral("cp"), {QStringLiteral("-a"), m_prefix + QStringLiteral("/."), local}).code, 0);
        };
        install();
        const QString installed = local + QLatin1Char('/') + kData + QStringLiteral("/miaoluuto.xdv");
        QCOMPARE(QDir::cleanPath(QFileInfo(installed).absolutePath()), home + QStringLiteral("/.local/share/miaolu"));
        if (olderVersionsFile) {
            QFile f(installed);
            QVERIFY(f.open(QIODevice::Append));
            f.write("[main]\nlguser=ZGVtbw==\n");
            f.close();
            QVERIFY(::chmod(QFile::encodeName(installed).constData(), 0644) == 0);
        }
        const QByteArray installedBefore = [&] { QFile f(installed); f.open(QIODevice::ReadOnly); return f.readAll(); }();

        QProcessEnvironment env = box.environment();
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.remove(QLatin1String(name));
        const QString program = local + QLatin1Char('/') + kBin + QStringLiteral("/miaolu-cli");
        const QString userSettings = home + QStringLiteral("/.config/miaolu/miaoluuto.xdv");
        // The shipped settings name no site.
        Result r = run(program, {QStringLiteral("--pages"), QStringLiteral("1")}, env);
        QVERIFY2(r.finished && r.exitCode == 5 && r.errText().contains(QStringLiteral("no site address")), qPrintable(describe(r)));
        const QByteArray mine = [&] { QFile f(userSettings); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        QCOMPARE(mine, installedBefore);
        QCOMPARE(modeOf(userSettings), 0600);
        // The installed file is left whole, and made the user's alone: it may hold an older
        // version's account.
        QFile left(installed);
        QVERIFY(left.open(QIODevice::ReadOnly));
        QCOMPARE(left.readAll(), installedBefore);
        QCOMPARE(modeOf(installed), 0600);

        // The user saves; the next install and start keep it.
        {
            QFile f(userSettings);
            QVERIFY(f.open(QIODevice::Append));
            f.write("[run]\ndelayms=1500\n");
        }
        const QByteArray saved = [&] { QFile f(userSettings); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        install();
        r = run(program, {QStringLiteral("--pages"), QStringLiteral("1")}, env);
        QVERIFY2(r.finished && r.exitCode == 5, qPrintable(describe(r)));
        QFile after(userSettings);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), saved);
    }

    void runsFromItsPlace_data()
    {
        QTest::addColumn<int>("place");
        QTest::newRow("installed, read-only prefix") << int(Place::InstalledReadOnly);
        QTest::newRow("a folder with its files, read-only") << int(Place::FolderReadOnly);
        QTest::newRow("a folder with its files, writable") << int(Place::FolderWritable);
    }
    void runsFromItsPlace()
    {
        QFETCH(int, place);
        Sandbox box;
        TrialSite site;
        site.setItemCount(12);
        site.setItemsPerPage(6);
        QVERIFY(site.listen());

        // The place the program runs from: a copy of the installed prefix, or of a program
        // folder with its installation files beside it.
        QTemporaryDir placeRoot;
        QString program;
        QString programFolder;
        if (Place(place) == Place::InstalledReadOnly) {
            const Ran copy = tool(QStringLiteral("cp"), {QStringLiteral("-a"), m_prefix, placeRoot.filePath(QStringLiteral("prefix"))});
            QCOMPARE(copy.code, 0);
            programFolder = placeRoot.filePath(QStringLiteral("prefix/") + kBin);
        } else {
            programFolder = placeRoot.filePath(QStringLiteral("app"));
            const Ran copy = tool(QStringLiteral("cp"), {QStringLiteral("-a"), QStringLiteral(MIAOLU_SOURCE_DIR "/resources/install"), programFolder});
            QCOMPARE(copy.code, 0);
            QVERIFY(QFile::copy(QStringLiteral(MIAOLU_APP_DIR "/miaolu-cli"), programFolder + QStringLiteral("/miaolu-cli")));
        }
        program = programFolder + QStringLiteral("/miaolu-cli");
        const bool readOnly = Place(place) != Place::FolderWritable;
        const QString placeTop = placeRoot.path();
        if (readOnly)
            makeReadOnly(placeTop);
        const auto placeBefore = treeSnapshot(placeTop);

        // chmod does not stop root: as root the child sees the place through a read-only bind
        // in a mount namespace of its own, so the program's own check meets a real refusal.
        const QByteArray top = QFile::encodeName(placeTop);
        std::function<void()> inChild;
        if (readOnly && ::geteuid() == 0) {
            inChild = [top] {
                if (::unshare(CLONE_NEWNS) != 0
                    || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                    || ::mount(top.constData(), top.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0
                    || ::mount(nullptr, top.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                    ::_exit(97);
            };
        }

        // A fresh home: the per-user folders come from it alone. Under umask 000 every folder
        // and file the program makes is still the user's alone.
        QProcessEnvironment env = box.environment();
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        const QString home = box.path(QStringLiteral("home"));
        const QString userFolder = box.path(QStringLiteral("config/miaolu"));
        const QString logFolder = home + QStringLiteral("/.local/state/miaolu");
        const QString userSettings = userFolder + QStringLiteral("/miaoluuto.xdv");
        const QString ownSettings = programFolder + QStringLiteral("/miaoluuto.xdv");
        const QString settings = readOnly ? userSettings : ownSettings;
        const auto inChildOpen = [inChild] {
            ::umask(0);
            if (inChild)
                inChild();
        };

        // First start: the shipped settings, which name no site and no account. One line says
        // which key and which option.
        Result r = run(program, {QStringLiteral("--pages"), QStringLiteral("1")}, env, {}, inChildOpen);
        QVERIFY2(r.finished && r.exitCode == 5, qPrintable(describe(r)));
        const QStringList said = r.errText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(said.size() == 1 && said.first().contains(QStringLiteral("\"weburl/rooturl\""))
                     && said.first().contains(QStringLiteral("--site URL")),
                 qPrintable(describe(r)));
        QCOMPARE(QFileInfo::exists(userSettings), readOnly);
        QCOMPARE(QFileInfo::exists(logFolder), readOnly);
        if (readOnly) {
            QFile copy(userSettings), shipped(QStringLiteral(MIAOLU_SOURCE_DIR "/resources/install/miaoluuto.xdv"));
            QVERIFY(copy.open(QIODevice::ReadOnly) && shipped.open(QIODevice::ReadOnly));
            QVERIFY(copy.readAll() == shipped.readAll());
            QCOMPARE(modeOf(userSettings), 0600);
            for (const QString& folder : {userFolder, logFolder, home + QStringLiteral("/.local/state"), home + QStringLiteral("/.local")})
                QCOMPARE(modeOf(folder), 0700);
        }
        // It stopped before anything else: no database yet.
        QVERIFY(!QFileInfo::exists(box.path(QStringLiteral("appdata/Miaolul"))));

        const QString passwordFile = home + QStringLiteral("/site-password");
        QFile pw(passwordFile);
        QVERIFY(pw.open(QIODevice::WriteOnly));
        pw.write("demo123\n");
        pw.close();
        QVERIFY(QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner));
        // The site given for one run: it logs in and walks the list, and the settings still
        // name no site afterwards.
        const QByteArray settingsBefore = [&] { QFile f(settings); f.open(QIODevice::ReadOnly); return f.readAll(); }();
        r = run(program, {QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("--dry-run"), QStringLiteral("--format"),
                          QStringLiteral("json"), QStringLiteral("--site"), site.rootUrl(), QStringLiteral("--user"),
                          QStringLiteral("demo"), QStringLiteral("--password-file"), passwordFile},
                env, {}, inChildOpen);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        QVERIFY2(r.errText().contains(QStringLiteral("@ ") + site.loginUrl()), qPrintable(describe(r)));
        bool listed = false;
        QVERIFY(!jsonRows(r.out, &listed).isEmpty() && listed);
        QVERIFY(site.applications().isEmpty());
        QCOMPARE([&] { QFile f(settings); f.open(QIODevice::ReadOnly); return f.readAll(); }(), settingsBefore);
        QCOMPARE(modeOf(box.path(QStringLiteral("appdata/Miaolul"))), 0700);
        QCOMPARE(modeOf(box.path(QStringLiteral("appdata/Miaolul/mlaumiaolu.dll"))), 0600);

        // The user saves the site and its account there, asks for a log, and the scheduled run
        // takes its password from a file.
        QVERIFY(site.writeSettingsFile(settings, *site.account(QStringLiteral("demo"))));
        QFile marker(QFileInfo(settings).absolutePath() + QStringLiteral("/debug"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
        r = run(program, {QStringLiteral("--pages"), QStringLiteral("1"), QStringLiteral("--format"), QStringLiteral("json"),
                          QStringLiteral("--password-file"), passwordFile},
                env, {}, inChildOpen);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(describe(r)));
        bool ok = false;
        const QList<QStringList> rows = jsonRows(r.out, &ok);
        QVERIFY(ok);
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.size(), site.applications().size());

        // The log in the state folder (beside the program when that is its own); nothing
        // written where the program lies when it can't be.
        const QString logsAt = readOnly ? logFolder : programFolder;
        const QStringList logs = QDir(logsAt).entryList({QStringLiteral("miaolu-cli.*.log")});
        QCOMPARE(logs.size(), 1);
        QCOMPARE(modeOf(logsAt + QLatin1Char('/') + logs.first()), 0600);
        const auto placeAfter = treeSnapshot(placeTop);
        makeWritable(placeTop);   // so the temporary folder can go
        if (readOnly)
            QCOMPARE(placeAfter, placeBefore);
        else
            QVERIFY(!QFileInfo::exists(userSettings) && !QFileInfo::exists(logFolder));
    }
};

// A QCoreApplication is enough, as the tests work with processes, files and QImage, so no display
// is needed.
QTEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
