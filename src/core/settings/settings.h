#pragma once
// What the settings file holds, as one object: read when made, typed values by key, set
// through the one save path (the file read whole first, a file not read whole never written,
// owner-only, atomic), and changed(key) for whoever shows a setting. The window program and
// miaolu-cli each make one and hand it down; tests make their own over a scratch file.
#include "core/settings/passwords.h"
#include "core/settings/settingskeys.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QWidget;

class Settings : public QObject
{
    Q_OBJECT
public:
    using Key = SettingKey;
    using Change = QPair<Key, QVariant>;

    // Reads path (a file that can't be read gives every default: the program refuses it
    // before it gets here).
    explicit Settings(QString path, QObject* parent = nullptr);

    QString path() const { return m_path; }
    // Reads the file again: every key takes the file's value (changed() for those that differ).
    void reload();

    QVariant value(Key key) const;
    int integer(Key key) const { return value(key).toInt(); }
    bool isOn(Key key) const { return integer(key) == 1; }
    QString text(Key key) const { return value(key).toString(); }
    QDate date(Key key) const { return value(key).toDate(); }
    QStringList list(Key key) const { return value(key).toStringList(); }

    // Sets the values and writes them in one save. The values hold for this session whether
    // the file took them or not (the failure is told once, on parent's screen); false when it
    // did not. A password that can't be sealed is said and its stored value stays as it was.
    bool set(const QList<Change>& changes, QWidget* parent = nullptr);
    bool set(Key key, const QVariant& value, QWidget* parent = nullptr) { return set(QList<Change>{{key, value}}, parent); }
    // The same, telling no one: why the file did not take them (empty when it did). The values
    // hold for this session either way. For what must never wait for a person.
    QString setQuietly(const QList<Change>& changes);
    // A value for this session only (an option of one run); the file is not touched.
    void setForSession(Key key, const QVariant& value);

    // The site's root: the stored one, else the login address's scheme and host with "/".
    QString rootUrl() const;
    QString loginUrl() const { return text(Key::LoginUrl); }
    QString listUrl() const { return text(Key::ListUrl); }

    // The last read found the saved login password sealed with a key that opens it no more.
    bool savedPasswordUnreadable() const { return m_passwordUnreadable; }
    // The password key, when the last read needed it and it was refused.
    std::optional<Passwords::KeyRefusal> refusedKey() const { return m_refusedKey; }

Q_SIGNALS:
    void changed(SettingKey key);

private:
    void assign(Key key, const QVariant& value);
    // Writes the changes; quiet: no box, the refusal in *refusal.
    bool write(const QList<Change>& changes, QWidget* parent, QString* refusal);

    QString m_path;
    QHash<int, QVariant> m_values;
    bool m_passwordUnreadable = false;
    std::optional<Passwords::KeyRefusal> m_refusedKey;
};
