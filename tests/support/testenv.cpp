/*
 * Builds a throwaway folder tree and points the program at it through APPDATA and AppPaths. Create
 * it before the code under test looks up its folders. The destructor body clears the AppPaths
 * override first, and m_root then removes the tree.
 */
#include "tests/support/testenv.h"
#include "core/base/apppaths.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

TestEnv::TestEnv(bool withSettings)
    : m_root(std::make_unique<QTemporaryDir>())
{
    QStandardPaths::setTestModeEnabled(true);
    QDir().mkpath(appFolder());
    QDir().mkpath(dataFolder());
    qputenv("APPDATA", dataFolder().toUtf8());
    AppPaths::setAppFolderForTesting(appFolder());
    if (withSettings) {
        const QString shipped = QStringLiteral(MIAOLU_SOURCE_DIR "/resources/install/miaoluuto.xdv");
        QFile::copy(shipped, settingsFile());
        // QFile::copy takes over the source's permissions, so a read-only shipped file would leave
        // a copy that writeSettings() could not open.
        QFile::setPermissions(settingsFile(), QFile::ReadOwner | QFile::WriteOwner);
    }
}

TestEnv::~TestEnv()
{
    AppPaths::setAppFolderForTesting(QString());
}

QString TestEnv::appFolder() const
{
    return m_root->path() + QStringLiteral("/app");
}

QString TestEnv::dataFolder() const
{
    return m_root->path() + QStringLiteral("/appdata");
}

QString TestEnv::settingsFile() const
{
    return appFolder() + QStringLiteral("/miaoluuto.xdv");
}

void TestEnv::writeSettings(const QByteArray& iniText) const
{
    QFile f(settingsFile());
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(iniText);
}
