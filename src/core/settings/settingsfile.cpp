#include "core/settings/settingsfile.h"
#include "core/base/apppaths.h"
#include "core/base/globals.h"
#include "core/base/messagerouting.h"
#include "core/base/messages.h"
#include "core/base/processexit.h"
#include "core/platform/passwordvault.h"
#include "core/settings/passwords.h"
#include "core/settings/settingsformat.h"
#include "core/settings/settingskeys.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>

#include <memory>

namespace {
bool s_passwordUnreadable = false;

QByteArray storedBytes(const QVariant& stored)
{
    return stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toLatin1();
}
}

SettingsFile::SettingsFile(QObject* parent)
    : QObject(parent)
{
    const QString path = AppPaths::settingsFile();
    const QString reason = unreadableReason(path);
    m_exists = reason.isEmpty();
    if (!m_exists) {
        if (QFileInfo(path).isFile())
            qDebug() << "配置文件无法读取" << path << reason;
        else
            qDebug() << "配置文件不存在";
        MessageRouting::showMessage(QStringLiteral("提示"), Messages::missingSettings(), nullptr);
        ProcessExit::endProcess(-1);
    }
    removeStaleSaveCopies(path);
}

void SettingsFile::load()
{
    loadFrom(AppPaths::settingsFile());
}

QString SettingsFile::unreadableReason(const QString& path)
{
    if (!QFileInfo(path).isFile())
        return QStringLiteral("no such file");
    return readSettingsFile(path).fault;
}

bool SettingsFile::savedPasswordUnreadable()
{
    return s_passwordUnreadable;
}

void SettingsFile::loadFrom(const QString& path)
{
    // A file that can't be read gives every default; starting refuses it before this.
    const StoredSettings stored = readSettingsFile(path);
    s_passwordUnreadable = false;
    QStringList unreadable;
    for (const SettingSpec& spec : settingSpecs()) {
        const auto found = stored.keys.constFind(QLatin1String(spec.key));
        const bool present = found != stored.keys.constEnd() && found->value.isValid();
        const QVariant value = present ? found->value : QVariant();
        switch (spec.form) {
        case StoredForm::Integer:
            *static_cast<int*>(spec.global) = present ? settingInt(value) : spec.defaultValue.toInt();
            break;
        case StoredForm::Text:
            // A list is what Qt makes of unquoted commas; the setting is the text as written.
            *static_cast<QString*>(spec.global) = !present ? spec.defaultValue.toString()
                : value.typeId() == QMetaType::QStringList ? found->text
                                                            : value.toString();
            break;
        case StoredForm::Base64:
            *static_cast<QString*>(spec.global) = present ? settingBase64(value) : spec.defaultValue.toString();
            break;
        case StoredForm::Password: {
            QString& target = *static_cast<QString*>(spec.global);
            target = present ? Passwords::fromStored(storedBytes(value)) : spec.defaultValue.toString();
            if (present && target.isEmpty() && PasswordVault::isSealed(QByteArray::fromBase64(storedBytes(value)))) {
                unreadable << QLatin1String(spec.key);
                if (qstrcmp(spec.key, Keys::LoginPassword) == 0)
                    s_passwordUnreadable = true;
            }
            break;
        }
        case StoredForm::Date:
            *static_cast<QDate*>(spec.global) = present ? value.toDate() : QDate();
            break;
        }
    }
    if (!unreadable.isEmpty())
        qDebug() << "保存的密码无法读取(密钥不在或不同)，请重新输入并保存密码:" << unreadable.join(QLatin1String(", "));
    if (ms_rootUrl.trimmed().isEmpty())
        ms_rootUrl = defaultRootUrl(ms_loginUrl);
}

void SettingsFile::removeStaleSaveCopies(const QString& path)
{
    const QFileInfo info(path);
    // Saves hold this lock; with it no copy is in use.
    QLockFile lock(info.absoluteFilePath() + QStringLiteral(".lock"));
    if (!lock.tryLock(2000)) {
        qDebug() << "settings lock busy; temporary copies left alone" << path;
        return;
    }
    const QRegularExpression copyName(QStringLiteral("^") + QRegularExpression::escape(info.fileName())
                                      + QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QDir folder = info.absoluteDir();
    const QStringList entries = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : entries) {
        if (!copyName.match(name).hasMatch())
            continue;
        const bool removed = QFile::remove(folder.filePath(name));
        qDebug() << "settings: temporary copy of an interrupted save" << name << (removed ? "removed" : "could not be removed");
    }
}

bool SettingsFile::commitSave(QSettings& settings, QWidget* parent)
{
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    qDebug() << "settings not saved" << settings.fileName() << "status" << int(settings.status());
    MessageRouting::showMessage(QStringLiteral("提示"), Messages::settingsNotSaved(settings.fileName()), parent);
    return false;
}

std::optional<QByteArray> SettingsFile::sealForSaving(const QString& password, QWidget* parent)
{
    const QByteArray sealed = Passwords::toStored(password);
    if (!sealed.isEmpty() || password.isEmpty())
        return sealed;
    const QString folder = PasswordVault::keyFolder();
    qDebug() << "password not saved: no key can be made in" << folder;
    MessageRouting::showMessage(QStringLiteral("提示"), Messages::passwordNotSaved(folder), parent);
    return std::nullopt;
}

void SettingsFile::loadAtStart()
{
    // Kept for the rest of the process; a second call replaces it.
    static std::unique_ptr<SettingsFile> config;
    config = std::make_unique<SettingsFile>(nullptr);
    config->load();
}
