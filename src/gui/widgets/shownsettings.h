#pragma once
// The settings a dialog shows, each with how its field is read and filled. A dialog writes
// back only the fields the user changed since they were filled, and a field left untouched
// follows a change made elsewhere (another dialog) meanwhile: two open dialogs never write
// stale values over each other.
#include "core/settings/settingskeys.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QVariant>

#include <functional>
#include <vector>

class Settings;

class ShownSettings : public QObject
{
    Q_OBJECT
public:
    using Read = std::function<QVariant()>;
    using Fill = std::function<void(const QVariant&)>;

    explicit ShownSettings(Settings& settings, QObject* parent = nullptr);

    // Fills the field from the settings now; from then on it is read back as read() gives it.
    void show(SettingKey key, Read read, Fill fill);
    // The fields whose value differs from what they were filled with.
    QList<QPair<SettingKey, QVariant>> changes() const;
    // What the field was last filled with.
    QVariant filledWith(SettingKey key) const;
    // The fields now hold what the settings hold (after a save).
    void settle();
    // The fields show the settings no more: they neither follow nor count as changes.
    void clear() { m_fields.clear(); }

private:
    struct Field
    {
        SettingKey key;
        Read read;
        Fill fill;
        QVariant filled;
    };
    void follow(SettingKey key);

    Settings& m_settings;
    std::vector<Field> m_fields;
};
