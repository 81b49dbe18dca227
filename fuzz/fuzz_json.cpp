// The JSON reader takes the site's application answers as they come.
#include "core/text/jsonreader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    bool ok = false;
    const QVariant value = readJson(text, ok);
    if (ok)
        (void)value.toMap().value(QStringLiteral("Message")).toString();
    return 0;
}
