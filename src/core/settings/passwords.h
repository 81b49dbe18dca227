#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

// The stored form of a password in the settings file: sealed with the user's key
// (platform/passwordvault), then base64.
namespace Passwords {
// Empty for an empty password, and when no seal can be made: never the password in clear.
QByteArray toStored(const QString& password);
// The password, or an empty text when the stored bytes are sealed with a key not here.
// Older files kept the password only in base64; those still read.
QString fromStored(const QByteArray& stored);

// The key file when it is there but not used, because another user could have put it there,
// may change it or may have read it; with why, for the window and for the headless program.
struct KeyRefusal {
    QString path;
    QString chinese;
    QString english;
    bool exposed = false;   // others may read it: whoever did may hold the key already
};
std::optional<KeyRefusal> keyRefusal();
}
