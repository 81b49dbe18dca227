// The settings file as the program reads and edits it: any bytes, never a crash; every value
// of a file that is not refused goes through the key table's conversions, and a key set in
// it reads back as set while every other key reads as before.
#include "core/settings/settingsformat.h"
#include "core/settings/settingskeys.h"

#include <cstdint>
#include <cstdlib>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const StoredSettings stored = parseSettingsText(text);
    // A refused file is never loaded, whatever was read of it before the fault.
    if (!stored.fault.isNone()) {
        check(stored.keys.isEmpty());
        return 0;
    }
    for (const StoredValue& v : stored.keys) {
        (void)settingInt(v.value);
        (void)settingBase64(v.value);
        (void)v.value.toDate();
    }
    const QString title = QStringLiteral("a, \"b\" ;c=\\d");
    for (const QString& key : {QStringLiteral("show/title"), QStringLiteral("daoru/word"), QStringLiteral("top")}) {
        const StoredSettings edited = parseSettingsText(withSetting(text, key, QVariant(title)));
        check(edited.fault.isNone());
        check(edited.keys.value(key).text == title);
        for (auto it = stored.keys.cbegin(); it != stored.keys.cend(); ++it) {
            if (it.key() != key)
                check(edited.keys.value(it.key()).text == it->text);
        }
        const StoredSettings removed = parseSettingsText(withSetting(text, key, std::nullopt));
        check(removed.fault.isNone() && !removed.keys.contains(key));
    }
    return 0;
}
