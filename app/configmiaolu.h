#pragma once
#include <QObject>
#include <QString>

// Checks the settings file at construction and loads it into the application globals.
class ConfigMiaolu : public QObject
{
    Q_OBJECT
public:
    explicit ConfigMiaolu(QObject* parent = nullptr);
    bool fileExists() const { return m_exists; }
    void loadConfig();

    // The same loading from any settings file, for the headless program.
    static void loadConfigFrom(const QString& path);

private:
    bool m_exists = false;
};
