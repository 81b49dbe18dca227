#include "core/settings/settingsfile.h"
#include "core/settings/settings.h"
#include "core/base/apppaths.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/base/processexit.h"
#include "core/platform/passwordvault.h"
#include "core/settings/passwords.h"
#include "core/settings/settingsformat.h"
#include "core/settings/settingsstore.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>

namespace {
// What each file's last failed save told the user; a save that succeeds clears it.
QHash<QString, QString>& toldFailures()
{
    static QHash<QString, QString> told;
    return told;
}
}

void SettingsFile::checkAtStart()
{
    const QString path = AppPaths::settingsFile();
    if (!QFileInfo(path).isFile()) {
        qDebug() << "配置文件不存在";
        MessageRouting::showMessage(QStringLiteral("提示"), Messages::missingSettings(), nullptr);
        ProcessExit::endProcess(-1);
        return;
    }
    // Reinstalling never replaces a file the user keeps: say which file and what is wrong in it.
    const SettingsFault problem = fault(path);
    if (!problem.isNone()) {
        qDebug() << "配置文件无法读取" << path << problem.english();
        MessageRouting::showMessage(QStringLiteral("提示"), Messages::settingsUnreadable(path, problem.chinese()), nullptr);
        ProcessExit::endProcess(-1);
        return;
    }
    SettingsStore::removeUnfinishedSaves(path);
}

SettingsFault SettingsFile::fault(const QString& path)
{
    return readSettingsFile(path).fault;
}

QString SettingsFile::unreadableReason(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return QStringLiteral("no such file");
    return fault(path).english();
}

QString SettingsFile::commitQuietly(SettingsStore& settings)
{
    const QString path = settings.fileName();
    if (settings.sync()) {
        toldFailures().remove(path);
        return QString();
    }
    QString text;
    QString logged;
    if (settings.status() == SettingsStore::Status::Unreadable) {
        text = Messages::settingsRefused(path, settings.fault().chinese());
        logged = settings.fault().english();
    } else {
        text = Messages::settingsNotSaved(path, settings.writeError());
        logged = settings.writeError();
    }
    qDebug() << "settings not saved" << path << logged;
    return text;
}

bool SettingsFile::commitSave(SettingsStore& settings, QWidget* parent)
{
    const QString path = settings.fileName();
    const QString text = commitQuietly(settings);
    if (text.isEmpty())
        return true;
    // Every change of a page's fields saves; the user hears of one fault once, not per keystroke.
    if (toldFailures().value(path) == text)
        return false;
    toldFailures().insert(path, text);
    MessageRouting::showMessage(QStringLiteral("提示"), text, parent);
    return false;
}

std::optional<QByteArray> SettingsFile::sealForSaving(const QString& password, QWidget* parent)
{
    const QByteArray sealed = Passwords::toStored(password);
    // An empty result is right only for an empty password. Otherwise sealing failed and nullopt is
    // returned, so the caller can tell "store nothing" from "leave the stored password alone".
    if (!sealed.isEmpty() || password.isEmpty())
        return sealed;
    if (const auto refused = Passwords::keyRefusal()) {
        qDebug() << "password not saved: key refused" << refused->path << refused->english;
        MessageRouting::showMessage(QStringLiteral("提示"), Messages::passwordKeyRefused(refused->path, refused->chinese), parent);
        return std::nullopt;
    }
    const QString folder = PasswordVault::keyFolder();
    qDebug() << "password not saved: no key can be made in" << folder;
    MessageRouting::showMessage(QStringLiteral("提示"), Messages::passwordNotSaved(folder), parent);
    return std::nullopt;
}

void SettingsFile::tellRefusedKey(const Settings& settings)
{
    if (const auto refused = settings.refusedKey())
        MessageRouting::showMessage(QStringLiteral("提示"), Messages::passwordKeyRefused(refused->path, refused->chinese), nullptr);
}
