#pragma once
#include <QObject>
#include <QString>

#include <optional>

class QSettings;
class QWidget;

// Checks the settings file at construction and loads it into the application globals.
class SettingsFile : public QObject
{
    Q_OBJECT
public:
    // A missing or unreadable settings file ends the process with the window's message.
    explicit SettingsFile(QObject* parent = nullptr);
    bool fileExists() const { return m_exists; }
    void load();

    // The window's start-up step: checks the settings file beside the program (a missing or
    // unreadable one ends the process) and loads it; the object is kept for the process.
    static void loadAtStart();

    // The same loading from any settings file, for the headless program.
    static void loadFrom(const QString& path);

    // Why the settings file can't be used (missing, not text, a format error); empty when it can.
    static QString unreadableReason(const QString& path);
    // True when the last load found a sealed login password that can't be opened here.
    static bool savedPasswordUnreadable();
    // Removes temporary copies an interrupted save left beside the settings file.
    static void removeStaleSaveCopies(const QString& path);

    // Writes what a dialog set; on failure tells the user which file could not be written.
    // The values stay in memory for this session either way.
    static bool commitSave(QSettings& settings, QWidget* parent);
    // The stored form of a password being saved; nothing when it can't be sealed (the user is
    // told why, and the caller keeps what the file holds).
    static std::optional<QByteArray> sealForSaving(const QString& password, QWidget* parent);

private:
    bool m_exists = false;
};
