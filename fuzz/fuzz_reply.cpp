// The application answer as the run reads it into a status text.
#include "core/run/trialrun.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString state = TrialRun::replyState(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!state.isEmpty() && state != QStringLiteral("申请成功") && state != QStringLiteral("已申请"))
        __builtin_trap();
    return 0;
}
