#pragma once
// The settings file format: INI text as Qt writes it, read and written by the program
// itself (no stored variant is ever decoded).
#include <QDate>
#include <QMap>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

class QSettings;

// One key as the settings file holds it. Stored variants are never decoded: a value is
// text, a list, a byte array, a date (ISO text, or the fixed form older versions wrote),
// a rectangle, size or point, or nothing ("@Invalid()").
struct StoredValue {
    QString text;     // exactly what the file holds, unquoted and unescaped, commas and spaces kept
    QVariant value;   // what QSettings::value gives for it
};

struct StoredSettings {
    QString fault;   // why the file can't be used (not text, a format error); empty when it can
    QMap<QString, StoredValue> keys;
};

// Reads the settings text the way the program's settings format does.
StoredSettings parseSettingsText(const QByteArray& data);
StoredSettings readSettingsFile(const QString& path);

// Opens the settings file beside the program (INI, UTF-8). Writers keep it only for one operation.
std::unique_ptr<QSettings> openSettingsFile();
// Same for any settings file path (the headless program may be given another one).
std::unique_ptr<QSettings> openSettingsFileAt(const QString& path);
