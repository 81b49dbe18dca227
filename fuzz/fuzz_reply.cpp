// The application answer as the run judges it: its charset, its kind, and its status text.
// The first byte picks a Content-Type, an HTTP status and how the transport ended, the rest
// is the body.
#include "core/judges/applyanswer.h"
#include "core/judges/itempage.h"
#include "core/judges/listpage.h"
#include "core/run/trialrun.h"
#include "core/text/charset.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString state = ApplyAnswer::replyState(bytes);
    if (!state.isEmpty() && state != QStringLiteral("申请成功") && state != QStringLiteral("已申请"))
        __builtin_trap();

    static const QByteArray kTypes[] = {"application/json; charset=utf-8", "application/json; charset=gbk",
                                        "text/html", "text/html; charset=\"GB2312\"", QByteArray()};
    static const int kStatuses[] = {200, 200, 302, 401, 403, 429, 500, 0};
    static const SiteAnswer::Transport kEnds[] = {SiteAnswer::Transport::Whole, SiteAnswer::Transport::OverCap,
                                                  SiteAnswer::Transport::Broken, SiteAnswer::Transport::TimedOut};
    const uchar pick = size > 0 ? data[0] : 0;
    SiteAnswer answer;
    answer.body = size > 0 ? bytes.mid(1) : bytes;
    answer.contentType = kTypes[pick % std::size(kTypes)];
    answer.httpStatus = kStatuses[(pick >> 3) % std::size(kStatuses)];
    answer.transport = kEnds[(pick >> 6) % std::size(kEnds)];
    answer.redirect = QUrl(QString::fromUtf8(answer.body.left(64)));
    answer.text = Charset::decode(answer.body, answer.contentType);
    const ApplicationVerdict verdict = ApplyAnswer::judge(answer, QStringLiteral("http://127.0.0.1:1/?m=1"), RunChoices().refusalWords);
    using Kind = ApplicationVerdict::Kind;
    // Every refusal carries words to show; an answer that never came is never a success.
    if ((verdict.kind == Kind::RefusedItem || verdict.kind == Kind::AccountCandidate || verdict.kind == Kind::AccountBanned)
        && verdict.message.isEmpty())
        __builtin_trap();
    if (answer.httpStatus == 0 && (verdict.kind == Kind::Applied || verdict.kind == Kind::Already))
        __builtin_trap();
    (void)ListPage::judge(answer, 1);
    (void)ItemPage::judge(answer, QStringLiteral("http://127.0.0.1:1/?m=1"));
    return 0;
}
