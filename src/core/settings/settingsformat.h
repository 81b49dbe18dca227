#pragma once
// The settings file format: INI text as Qt writes it, read and edited by the program itself
// (no stored variant is ever decoded).
#include <QByteArray>
#include <QDate>
#include <QMap>
#include <QString>
#include <QVariant>
#include <optional>
#include <vector>

// One key as the settings file holds it. Stored variants are never decoded: a value is
// text, a list, a byte array, a date (ISO text, or the fixed form older versions wrote),
// a rectangle, size or point, or nothing ("@Invalid()").
struct StoredValue {
    QString text;     // exactly what the file holds, unquoted and unescaped, commas and spaces kept
    QVariant value;   // what QSettings::value gives for it
};

// Where one "key=value" line lies in the text, in bytes.
struct StoredEntry {
    QString key;              // "section/name"
    qsizetype lineStart = 0;  // the key's first byte
    qsizetype valueStart = 0; // after "=" and the blanks that follow it
    qsizetype valueEnd = 0;   // before the blanks that end the value (a comment or the line end follows)
    qsizetype lineEnd = 0;    // after the line's end ("\n", "\r\n", "\r"), or the end of the text
};

// One section header and the lines under it, up to the next header.
struct StoredSection {
    QString prefix;           // "section/"; empty for the keys before any header and "[General]"
    qsizetype bodyStart = 0;  // after the header's line
    qsizetype lastLineEnd = 0;// after the last key line under it, or bodyStart
    bool lastLineOpen = false;// that line runs to the end of the text, no line end closes it
};

// Why a settings text can't be read whole. A text is read whole or not at all: the program
// never uses, and never writes over, a file of which it understood only a part.
struct SettingsFault {
    enum class Kind { None, CantOpen, NotUtf8, ControlByte, SectionUnclosed, QuoteUnclosed, NoEquals };
    Kind kind = Kind::None;
    int line = 0;           // 1-based
    int byte = 0;           // the control byte
    QString systemText;     // the system's words when the file can't be opened

    bool isNone() const { return kind == Kind::None; }
    QString english() const;   // "line 30 has no \"=\""
    QString chinese() const;   // "第30行缺少“=”"
};

struct StoredSettings {
    SettingsFault fault;
    QMap<QString, StoredValue> keys;     // empty when there is a fault
    std::vector<StoredEntry> entries;    // in the order of the text
    std::vector<StoredSection> sections; // the first is the part before any header
    bool endsOpen = false;               // the last line has no line end that closes it
    bool endsInEscape = false;           // ...and its last byte is a backslash that escapes nothing
};

// Reads the settings text the way the program's settings format does.
StoredSettings parseSettingsText(const QByteArray& data);
StoredSettings readSettingsFile(const QString& path);

// The value a reader gets for a stored key: a text setting stays the text as written, where
// Qt would split it at unquoted commas.
QVariant settingValue(const QString& key, const StoredValue& stored);

// The text with one key set (or removed, for no value), every other byte as it was: comments,
// order, blank lines, line ends and values of types the program does not decode. The text
// must read without a fault.
QByteArray withSetting(const QByteArray& text, const QString& key, const std::optional<QVariant>& value);
// The same with the value's text as the file holds it (taken from another settings text).
QByteArray withStoredSetting(const QByteArray& text, const QString& key, const std::optional<QByteArray>& stored);
// A value's text as the file holds it, and back.
QByteArray encodeSettingValue(const QVariant& value);
StoredValue decodeSettingValue(const QByteArray& stored);
// The value's text of an entry, as the file holds it.
QByteArray storedValueText(const QByteArray& text, const StoredEntry& entry);
