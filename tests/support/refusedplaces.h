#pragma once
// Data folders where the database can't be made or opened, as a user meets them: a file in
// the way, a folder where the file goes, a read-only folder or disk, a folder of another
// user. Root passes every permission, so for root a read-only place is a read-only bind in
// the child's own mount namespace and another user's folder is met by a child that runs as
// nobody; a test in its own process gets only the places that hold for it.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

#include <functional>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RefusedPlaces {

enum class Kind {
    FileForDataFolder,     // a file named Miaolul where the data folder goes
    FileAboveDataFolder,   // $APPDATA itself is a file
    FolderForDatabase,     // a folder named mlaumiaolu.dll where the database goes
    ReadOnlyFolder,        // the data folder is there and can't take a file
    ReadOnlyDatabase,      // the database is there, on a disk that can't be written
    OtherOwner,            // $APPDATA belongs to another user, and the data folder is missing
};

constexpr uid_t kNobody = 65534;

struct Place
{
    bool possible = true;           // false: this user can't meet it (a row to leave out)
    QString appData;                // what APPDATA is for the program
    QString databaseFile;           // where the database lives
    std::function<void()> inChild;  // for QProcess::setChildProcessModifier; empty: nothing
    QString english;                // what the one line of miaolu-cli says, after the file
    QString words;                  // what the window's box says
};

inline bool isRoot()
{
    return ::geteuid() == 0;
}

// Whether the kind can be met here: in a child (process) or in the test's own process.
inline bool possible(Kind kind, bool process)
{
    switch (kind) {
    case Kind::ReadOnlyFolder:
    case Kind::ReadOnlyDatabase:
        return process || !isRoot();
    case Kind::OtherOwner:
        return process && isRoot();
    default:
        return true;
    }
}

// The rows of a test of refused places: each kind that can be met here, as column "kind".
inline void addRows(bool process)
{
    QTest::addColumn<int>("kind");
    const QList<std::pair<const char*, Kind>> kinds = {
        {"a file where the data folder goes", Kind::FileForDataFolder},
        {"APPDATA is a file", Kind::FileAboveDataFolder},
        {"a folder where the database goes", Kind::FolderForDatabase},
        {"a data folder that takes no file", Kind::ReadOnlyFolder},
        {"a database on a disk that can't be written", Kind::ReadOnlyDatabase},
        {"APPDATA of another user", Kind::OtherOwner},
    };
    for (const auto& [name, kind] : kinds)
        if (possible(kind, process))
            QTest::newRow(name) << int(kind);
}

// The child sees folder through a read-only bind; it ends with 97 when it can't.
inline std::function<void()> readOnlyBind(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    return [path] {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(path.constData(), path.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0
            || ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            ::_exit(97);
    };
}

// Everything below root becomes nobody's, so a child run as nobody has its settings and
// folders; the caller hands back what must stay another user's.
inline bool giveToNobody(const QString& root)
{
    bool ok = ::chown(QFile::encodeName(root).constData(), kNobody, kNobody) == 0;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::lchown(QFile::encodeName(it.next()).constData(), kNobody, kNobody) == 0 && ok;
    return ok;
}

inline std::function<void()> asNobody()
{
    return [] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(98);
    };
}

// Prepares appData (a folder of the test's, which may hold a database already) to refuse as
// kind says. tree: the folder of every file the child uses, given to nobody when it must run
// as nobody. For ReadOnlyDatabase the database must be there already.
inline Place prepare(Kind kind, const QString& appData, const QString& tree, bool process)
{
    Place p;
    p.possible = possible(kind, process);
    bool ready = true;
    p.appData = appData;
    const QString folder = appData + QStringLiteral("/Miaolul");
    p.databaseFile = folder + QStringLiteral("/mlaumiaolu.dll");
    if (!p.possible)
        return p;
    auto makeFile = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly);
    };
    const QString cantMakeFolder = QStringLiteral("the data folder %1 can't be made: ").arg(folder);
    const QString noFolder = QStringLiteral("无法建立数据文件夹 %1：").arg(folder);
    switch (kind) {
    case Kind::FileForDataFolder:
        QDir().mkpath(appData);
        ready = makeFile(folder);
        p.english = cantMakeFolder + QStringLiteral("%1 is a file, not a folder").arg(folder);
        p.words = noFolder + QStringLiteral("%1 是一个文件，不是文件夹").arg(folder);
        break;
    case Kind::FileAboveDataFolder: {
        p.appData = appData + QStringLiteral("/blocker");
        QDir().mkpath(appData);
        ready = makeFile(p.appData);
        const QString blocked = p.appData + QStringLiteral("/Miaolul");
        p.databaseFile = blocked + QStringLiteral("/mlaumiaolu.dll");
        p.english = QStringLiteral("the data folder %1 can't be made: %2 is a file, not a folder").arg(blocked, p.appData);
        p.words = QStringLiteral("无法建立数据文件夹 %1：%2 是一个文件，不是文件夹").arg(blocked, p.appData);
        break;
    }
    case Kind::FolderForDatabase:
        QDir().mkpath(p.databaseFile);
        p.english = QStringLiteral("the file can't be made: %1 is a folder, not a file").arg(p.databaseFile);
        p.words = QStringLiteral("无法建立数据库文件：%1 是一个文件夹，不是文件").arg(p.databaseFile);
        break;
    case Kind::ReadOnlyFolder:
        QDir().mkpath(folder);
        if (isRoot()) {
            p.inChild = readOnlyBind(folder);
            p.english = QStringLiteral("the file can't be made: %1 is on a read-only file system").arg(folder);
            p.words = QStringLiteral("无法建立数据库文件：%1 所在的磁盘只能读取，不能写入").arg(folder);
        } else {
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            p.english = QStringLiteral("the file can't be made: %1 may not be written by this user").arg(folder);
            p.words = QStringLiteral("无法建立数据库文件：本用户没有写入 %1 的权限").arg(folder);
        }
        break;
    case Kind::ReadOnlyDatabase:
        if (isRoot()) {
            p.inChild = readOnlyBind(folder);
            p.english = QStringLiteral("%1 is on a read-only file system").arg(p.databaseFile);
            p.words = QStringLiteral("%1 所在的磁盘只能读取，不能写入").arg(p.databaseFile);
        } else {
            // The file's own mode the program sets back to 0600; its journal can't be made.
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
            p.english = QStringLiteral("%1 may not be written by this user").arg(folder);
            p.words = QStringLiteral("本用户没有写入 %1 的权限").arg(folder);
        }
        break;
    case Kind::OtherOwner: {
        QDir().mkpath(appData);
        const QByteArray path = QFile::encodeName(appData);
        ready = giveToNobody(tree) && ::chown(path.constData(), 0, 0) == 0 && ::chmod(path.constData(), 0755) == 0;
        p.inChild = asNobody();
        p.english = cantMakeFolder + QStringLiteral("%1 belongs to another user (root)").arg(appData);
        p.words = noFolder + QStringLiteral("%1 属于另一个用户（root），本用户不能写入").arg(appData);
        break;
    }
    }
    if (!ready)
        p.english = p.words = QStringLiteral("the test could not prepare the place");
    return p;
}

// Gives the folders back to the test so they can be removed.
inline bool restore(const QString& tree)
{
    QDirIterator it(tree, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::setPermissions(it.next(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (!isRoot())
        return true;
    bool ok = ::chown(QFile::encodeName(tree).constData(), 0, 0) == 0;
    QDirIterator all(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (all.hasNext())
        ok = ::lchown(QFile::encodeName(all.next()).constData(), 0, 0) == 0 && ok;
    return ok;
}

// Every database file (and its -wal, -shm, -journal) below the folders, to show no second one
// was made.
inline QStringList databaseFiles(const QStringList& folders)
{
    QStringList found;
    for (const QString& folder : folders) {
        QDirIterator it(folder, {QStringLiteral("mlaumiaolu.dll*")}, QDir::AllEntries | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir::cleanPath(it.next());
    }
    found.sort();
    found.removeDuplicates();
    return found;
}
}
