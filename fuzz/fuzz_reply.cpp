// The application answer as the run reads it: its charset, its kind, and its status text.
// The first byte picks a Content-Type and an HTTP status, the rest is the body.
#include "core/run/runpolicy.h"
#include "core/run/trialrun.h"
#include "core/text/charset.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString state = TrialRun::replyState(bytes);
    if (!state.isEmpty() && state != QStringLiteral("申请成功") && state != QStringLiteral("已申请"))
        __builtin_trap();

    static const QByteArray kTypes[] = {"application/json; charset=utf-8", "application/json; charset=gbk",
                                        "text/html", "text/html; charset=\"GB2312\"", QByteArray()};
    static const int kStatuses[] = {200, 200, 302, 401, 403, 429, 500, 0};
    const uchar pick = size > 0 ? data[0] : 0;
    SiteAnswer answer;
    answer.body = size > 0 ? bytes.mid(1) : bytes;
    answer.contentType = kTypes[pick % std::size(kTypes)];
    answer.httpStatus = kStatuses[(pick >> 3) % std::size(kStatuses)];
    answer.location = QString::fromUtf8(answer.body.left(64));
    answer.text = Charset::decode(answer.body, answer.contentType);
    const AnswerReading reading = classifyAnswer(answer, QStringLiteral("http://127.0.0.1:1/?m=1"), RunChoices().refusalWords);
    // Every refusal carries words to show; a failure or a success may not.
    if ((reading.kind == AnswerKind::RefusedItem || reading.kind == AnswerKind::RefusedAccount) && reading.message.isEmpty())
        __builtin_trap();
    (void)pageFailure(answer);
    return 0;
}
