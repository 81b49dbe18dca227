/*
 * Tracks edits by comparing each field's current reading with a baseline read right after filling.
 * A differing field counts as changed; an equal one is refilled when its setting changes.
 */
#include "gui/widgets/shownsettings.h"
#include "core/settings/settings.h"

ShownSettings::ShownSettings(Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    connect(&m_settings, &Settings::changed, this, &ShownSettings::follow);
}

void ShownSettings::show(SettingKey key, Read read, Fill fill)
{
    fill(m_settings.value(key));
    // As the field reads it: a stored "9:30" shown as 09:30 is not a change of the user's.
    const QVariant filled = read();
    m_fields.push_back(Field{key, std::move(read), std::move(fill), filled});
}

QList<QPair<SettingKey, QVariant>> ShownSettings::changes() const
{
    QList<QPair<SettingKey, QVariant>> changed;
    for (const Field& field : m_fields) {
        const QVariant now = field.read();
        if (now != field.filled)
            changed.append({field.key, now});
    }
    return changed;
}

QVariant ShownSettings::filledWith(SettingKey key) const
{
    for (const Field& field : m_fields)
        if (field.key == key)
            return field.filled;
    return QVariant();
}

void ShownSettings::settle()
{
    // Reads the fields, not the settings: called before a save, it would drop unsaved edits from
    // changes().
    for (Field& field : m_fields)
        field.filled = field.read();
}

void ShownSettings::follow(SettingKey key)
{
    for (Field& field : m_fields) {
        // An edited field keeps its old baseline: filled with 5, typed 7, setting now 6, and 7
        // still counts as a change.
        if (field.key != key || field.read() != field.filled)
            continue;
        field.fill(m_settings.value(key));
        field.filled = field.read();
    }
}
