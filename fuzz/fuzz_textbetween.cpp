// Text between markers: the source and both markers come from the input, split at the
// first two zero bytes.
#include "core/text/textbetween.h"

#include <QList>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QByteArray> parts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    const QString source = QString::fromUtf8(parts.value(0));
    const QString start = QString::fromUtf8(parts.value(1));
    const QString end = QString::fromUtf8(parts.value(2));
    const QString mid = textBetween(source, start, end);
    // What is found lies inside the source.
    if (mid.size() > source.size())
        __builtin_trap();
    return 0;
}
