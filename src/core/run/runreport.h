#pragma once
// How a run's end is told to the user where they are: the desktop's notification and the
// web address of their choice.
#include "core/net/webnotifier.h"
#include "core/run/runpolicy.h"

#include <QString>

namespace RunReport {
// "妙鹿自动申请"
QString title();
// "妙鹿自动申请：成功42 已申请3 拒绝1 失败0（已达到今日申请上限）"; endReason is plain text, may be empty.
QString line(const RunSummary& summary, const QString& endReason);
// The title, the line, and as fields the summary's counts and the end.
Notice notice(const RunSummary& summary, const QString& endReason);
}
