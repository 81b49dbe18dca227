// The settings file as the program reads it: any bytes, never a crash; every value of a
// file that is not refused goes through the key table's conversions.
#include "core/settings/settingsformat.h"
#include "core/settings/settingskeys.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const StoredSettings stored = parseSettingsText(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // A refused file is never loaded, whatever was read of it before the fault.
    if (!stored.fault.isEmpty())
        return 0;
    for (const StoredValue& v : stored.keys) {
        (void)settingInt(v.value);
        (void)settingBase64(v.value);
        (void)v.value.toDate();
    }
    return 0;
}
