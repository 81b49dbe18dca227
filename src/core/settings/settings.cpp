#include "core/settings/settings.h"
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
        case StoredForm::Password: {
            const QString plain = present ? Passwords::fromStored(storedBytes(raw)) : QString();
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
    return stored.trimmed().isEmpty() ? defaultRootUrl(loginUrl()) : stored;
}

void Settings::assign(Key key, const QVariant& value)
{
    QVariant& held = m_values[int(key)];
    if (held == value && held.typeId() == value.typeId())
        return;
    held = value;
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
    for (const Change& change : std::as_const(taken))
        assign(change.first, change.second);
    return written;
}
