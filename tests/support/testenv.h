#pragma once
// A private application folder, data folder and settings file for one test program.
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TestEnv
{
public:
    // Creates the folders, points the program at them and writes the shipped settings file
    // (or none when withSettings is false).
    explicit TestEnv(bool withSettings = true);
    ~TestEnv();

    QString appFolder() const;
    QString dataFolder() const;   // what APPDATA points at
    QString settingsFile() const;
    void writeSettings(const QByteArray& iniText) const;

private:
    std::unique_ptr<QTemporaryDir> m_root;
};
