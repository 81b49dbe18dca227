/*
 * Loads the settings file into global variables by way of a table of setting specs, and tells the
 * user when reading, saving or sealing a password fails. The constructor checks the file and may
 * end the process; loadFrom parses it afresh and fills each global according to its spec's form.
 * What a load learns about sealed passwords stays in file-level state, so refusedKey and
 * savedPasswordUnreadable answer for the last load. When saving, commitSave syncs the store and
 * then announces the outcome, whatever it was.
 */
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
#include "core/settings/settingsstore.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include <memory>

namespace {
// loadFrom resets both of these first, so no load inherits an earlier answer. Only the login
// password raises this flag, while any sealed password that won't open can fill s_refusedKey.
bool s_passwordUnreadable = false;
std::optional<Passwords::KeyRefusal> s_refusedKey;

// What each file's last failed save told the user; a save that succeeds clears it.
QHash<QString, QString>& toldFailures()
{
    // Keyed by file path, so a good save of one file doesn't silence or revive the message about
    // another.
    static QHash<QString, QString> told;
    return told;
}

// A value written as @ByteArray(...) arrives as bytes, a plain one as text; base64 is ASCII, so
// Latin-1 loses nothing.
QByteArray storedBytes(const QVariant& stored)
{
    return stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toLatin1();
}
}

SettingsFile::SettingsFile(QObject* parent)
    : QObject(parent)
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
    m_exists = true;
    // Runs only once the file has been read whole; with a faulty file the leftovers stay on disk.
    SettingsStore::removeUnfinishedSaves(path);
}

void SettingsFile::load()
{
    loadFrom(AppPaths::settingsFile());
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

std::optional<Passwords::KeyRefusal> SettingsFile::refusedKey()
{
    return s_refusedKey;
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
    s_refusedKey.reset();
    QStringList unreadable;
    for (const SettingSpec& spec : settingSpecs()) {
        const auto found = stored.keys.constFind(QLatin1String(spec.key));
        // A key stored as @Invalid() is found but holds no value, so it takes the default like an
        // absent key.
        const bool present = found != stored.keys.constEnd() && found->value.isValid();
        const QVariant value = present ? found->value : QVariant();
        // spec.global is untyped: the form alone picks the cast, so it must match the global's
        // real type or the write corrupts memory.
        switch (spec.form) {
        case StoredForm::Integer:
            *static_cast<int*>(spec.global) = present ? settingInt(value) : spec.defaultValue.toInt();
            break;
        // A stored a, b splits into two elements, while found->text still reads "a, b".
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
            // An empty result alone could also be an empty password; the seal under the base64
            // tells the two apart.
            if (present && target.isEmpty() && PasswordVault::isSealed(QByteArray::fromBase64(storedBytes(value)))) {
                unreadable << QLatin1String(spec.key);
                if (qstrcmp(spec.key, Keys::LoginPassword) == 0)
                    s_passwordUnreadable = true;
                if (!s_refusedKey)
                    s_refusedKey = Passwords::keyRefusal();
            }
            break;
        }
        // The spec's default isn't used here: a missing date becomes a null QDate.
        case StoredForm::Date:
            *static_cast<QDate*>(spec.global) = present ? value.toDate() : QDate();
            break;
        }
    }
    if (!unreadable.isEmpty())
        qDebug() << "保存的密码无法读取(密钥不在或不同)，请重新输入并保存密码:" << unreadable.join(QLatin1String(", "));
    // Waits until the loop is done, because the fallback is built from ms_loginUrl, whatever the
    // order of the specs.
    if (ms_rootUrl.trimmed().isEmpty())
        ms_rootUrl = defaultRootUrl(ms_loginUrl);
}

SettingsChanges* SettingsChanges::instance()
{
    static SettingsChanges changes;
    return &changes;
}

bool SettingsFile::commitSave(SettingsStore& settings, QWidget* parent)
{
    const QString path = settings.fileName();
    // The guard emits on both success and failure, after toldFailures is up to date and any
    // message call has returned.
    const auto announce = qScopeGuard([] { Q_EMIT SettingsChanges::instance()->saved(); });
    if (settings.sync()) {
        toldFailures().remove(path);
        return true;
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
    // Every change of a page's fields saves; the user hears of one fault once, not per keystroke.
    if (toldFailures().value(path) == text)
        return false;
    // Recorded before the message is shown, so a save that runs during that call with the same
    // fault stays quiet.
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

void SettingsFile::loadAtStart()
{
    // Kept for the rest of the process; a second call replaces it.
    static std::unique_ptr<SettingsFile> config;
    // Construction must come before load: it stops on an unreadable file, which load would
    // silently turn into defaults.
    config = std::make_unique<SettingsFile>(nullptr);
    config->load();
    if (const auto refused = refusedKey()) {
        MessageRouting::showMessage(QStringLiteral("提示"), Messages::passwordKeyRefused(refused->path, refused->chinese),
                                    nullptr);
    }
}
