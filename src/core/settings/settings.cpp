#include "core/settings/settings.h"
#include "core/base/defaults.h"
#include "core/platform/passwordvault.h"
#include "core/settings/settingsfile.h"
#include "core/settings/settingsformat.h"
#include "core/settings/settingsstore.h"

#include <QDebug>

namespace {
QByteArray storedBytes(const QVariant& stored)
{
    return stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toLatin1();
}
}

Settings::Settings(QString path, QObject* parent)
    : QObject(parent)
    , m_path(std::move(path))
{
    for (const SettingSpec& spec : settingSpecs())
        m_values.insert(int(spec.id), spec.defaultValue);
    reload();
}

void Settings::reload()
{
    const StoredSettings stored = readSettingsFile(m_path);
    m_passwordUnreadable = false;
    m_refusedKey.reset();
    m_clearTexts.clear();
    QStringList unreadable;
    for (const SettingSpec& spec : settingSpecs()) {
        const auto found = stored.keys.constFind(QLatin1String(spec.key));
        const bool present = found != stored.keys.constEnd() && found->value.isValid();
        const QVariant raw = present ? found->value : QVariant();
        QVariant value;
        switch (spec.form) {
        case StoredForm::Integer:
            value = present ? settingInt(raw) : spec.defaultValue.toInt();
            break;
        case StoredForm::Text:
            // A list is what Qt makes of unquoted commas; the setting is the text as written.
            value = !present ? spec.defaultValue.toString() : raw.typeId() == QMetaType::QStringList ? found->text : raw.toString();
            break;
        case StoredForm::Base64:
            value = present ? settingBase64(raw) : spec.defaultValue.toString();
            break;
        case StoredForm::Password:
        case StoredForm::SealedText: {
            // A sealed text is a byte array; one written as text is an older file's, in the clear.
            const bool plainText = spec.form == StoredForm::SealedText && present && raw.typeId() != QMetaType::QByteArray;
            if (plainText) {
                value = raw.typeId() == QMetaType::QStringList ? found->text : raw.toString();
                if (!value.toString().isEmpty())
                    m_clearTexts << spec.id;
                break;
            }
            const QString plain = present ? Passwords::fromStored(storedBytes(raw)) : spec.defaultValue.toString();
            if (present && plain.isEmpty() && PasswordVault::isSealed(QByteArray::fromBase64(storedBytes(raw)))) {
                unreadable << QLatin1String(spec.key);
                if (spec.id == Key::LoginPassword)
                    m_passwordUnreadable = true;
                if (!m_refusedKey)
                    m_refusedKey = Passwords::keyRefusal();
            }
            value = plain;
            break;
        }
        case StoredForm::Date:
            value = present ? raw.toDate() : QDate();
            break;
        case StoredForm::List:
            value = present ? raw.toStringList() : spec.defaultValue.toStringList();
            break;
        }
        assign(spec.id, value);
    }
    if (!unreadable.isEmpty())
        qDebug() << "保存的密码无法读取(密钥不在或不同)，请重新输入并保存密码:" << unreadable.join(QLatin1String(", "));
}

QVariant Settings::value(Key key) const
{
    return m_values.value(int(key));
}

QString Settings::rootUrl() const
{
    const QString stored = text(Key::RootUrl);
    return stored.trimmed().isEmpty() ? defaultRootUrl(text(Key::LoginUrl).trimmed()) : stored;
}

QString Settings::loginUrl() const
{
    const QString stored = text(Key::LoginUrl);
    return stored.trimmed().isEmpty() ? text(Key::RootUrl).trimmed() : stored;
}

QString Settings::listUrl() const
{
    const QString stored = text(Key::ListUrl);
    if (!stored.trimmed().isEmpty())
        return stored;
    const QString root = rootUrl();
    return root.isEmpty() ? QString() : root + QLatin1String(Defaults::kListPath);
}

QList<Settings::Change> Settings::siteChanges(const QString& root) const
{
    const QString oldRoot = rootUrl();
    // A login page or list template of its own below the old root moves with it.
    auto follow = [&](const QString& old, const QString& ownPath) {
        if (root.isEmpty())
            return QString();
        if (!oldRoot.isEmpty() && old.startsWith(oldRoot))
            return root + old.mid(oldRoot.size());
        return root + ownPath;
    };
    return {{Key::RootUrl, root},
            {Key::LoginUrl, follow(loginUrl(), QString())},
            {Key::ListUrl, follow(listUrl(), QLatin1String(Defaults::kListPath))}};
}

void Settings::sealClearTexts()
{
    if (m_clearTexts.isEmpty())
        return;
    auto store = openSettingsFileAt(m_path);
    QStringList sealed;
    for (const Key key : std::as_const(m_clearTexts)) {
        const QByteArray stored = Passwords::toStored(text(key));
        if (stored.isEmpty())
            continue;
        store->setValue(QLatin1String(settingSpec(key).key), stored);
        sealed << QLatin1String(settingSpec(key).key);
    }
    if (sealed.isEmpty()) {
        qDebug() << "settings: no key to seal" << m_clearTexts.size() << "clear texts with";
        return;
    }
    if (!SettingsFile::commitQuietly(*store).isEmpty())
        return;
    qDebug() << "settings: sealed what was in the clear:" << sealed.join(QLatin1String(", "));
    m_clearTexts.clear();
}

bool Settings::take(Key key, const QVariant& value)
{
    QVariant& held = m_values[int(key)];
    if (held == value && held.typeId() == value.typeId())
        return false;
    held = value;
    return true;
}

void Settings::assign(Key key, const QVariant& value)
{
    if (take(key, value))
        Q_EMIT changed(key);
}

void Settings::setForSession(Key key, const QVariant& value)
{
    assign(key, value);
}

bool Settings::set(const QList<Change>& changes, QWidget* parent)
{
    return write(changes, parent, nullptr);
}

QString Settings::setQuietly(const QList<Change>& changes)
{
    QString refusal;
    write(changes, nullptr, &refusal);
    return refusal;
}

bool Settings::write(const QList<Change>& changes, QWidget* parent, QString* refusal)
{
    auto store = openSettingsFileAt(m_path);
    QList<Change> taken;
    for (const Change& change : changes) {
        const SettingSpec& spec = settingSpec(change.first);
        const QString key = QLatin1String(spec.key);
        switch (spec.form) {
        case StoredForm::Integer:
            store->setValue(key, change.second.toInt());
            taken.append({change.first, change.second.toInt()});
            break;
        case StoredForm::Text:
            store->setValue(key, change.second.toString());
            taken.append({change.first, change.second.toString()});
            break;
        case StoredForm::Base64:
            store->setValue(key, toBase64Value(change.second.toString()));
            taken.append({change.first, change.second.toString()});
            break;
        case StoredForm::Password:
        case StoredForm::SealedText:
            // A password that can't be sealed is not written: the file keeps what it held.
            if (const auto sealed = SettingsFile::sealForSaving(change.second.toString(), parent))
                store->setValue(key, *sealed);
            taken.append({change.first, change.second.toString()});
            break;
        case StoredForm::Date:
            store->setValue(key, change.second.toDate());
            taken.append({change.first, change.second.toDate()});
            break;
        case StoredForm::List:
            store->setValue(key, change.second.toStringList());
            taken.append({change.first, change.second.toStringList()});
            break;
        }
    }
    bool written = false;
    if (refusal) {
        *refusal = SettingsFile::commitQuietly(*store);
        written = refusal->isEmpty();
    } else {
        written = SettingsFile::commitSave(*store, parent);
    }
    // Every value is in place before anyone hears of one: a follower of one key reads the
    // others of the same save as they now are.
    QList<Key> moved;
    for (const Change& change : std::as_const(taken))
        if (take(change.first, change.second))
            moved.append(change.first);
    for (const Key key : std::as_const(moved))
        Q_EMIT changed(key);
    return written;
}
