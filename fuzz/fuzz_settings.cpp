// The settings file as the program reads it: any bytes, never a crash, and every value
// either refused with a reason or handed to the key table's conversions.
#include "app/settingskeys.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const StoredSettings stored = parseSettingsText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!stored.fault.isEmpty()) {
        if (!stored.keys.isEmpty())
            __builtin_trap();   // a refused file yields nothing
        return 0;
    }
    for (const StoredValue& v : stored.keys) {
        (void)settingInt(v.value);
        (void)settingBase64(v.value);
        (void)v.value.toDate();
    }
    return 0;
}
