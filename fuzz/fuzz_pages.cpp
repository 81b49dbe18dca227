// A list page and an item page as the run cuts them, with every filter switched on:
// input is the list page, a zero byte, then the item page.
#include "core/run/trialrun.h"

#include <QCoreApplication>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TrialRun* run = [] {
        // The run's diagnostic lines would be most of the work.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        RunChoices c;
        c.rootUrl = QStringLiteral("http://127.0.0.1:1/");
        c.pageLimit = true;
        c.pageLimitText = QStringLiteral("3");
        c.priceFilter = true;
        c.minPrice = 0;
        c.maxPrice = 500;
        c.excludeFilter = true;
        c.requireFilter = true;
        return new TrialRun(c, nullptr);
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype zero = bytes.indexOf('\0');
    const QString list = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    const QString page = zero < 0 ? QString() : QString::fromUtf8(bytes.mid(zero + 1));

    const int count = run->pageCount(list);
    if (count < 0 || count > 3)
        __builtin_trap();
    LiveFilters live;
    live.keepCopies = live.keepPeople = true;
    live.keepCopiesText = QStringLiteral("5");
    live.keepPeopleText = QStringLiteral("100");
    live.exclude = QStringLiteral("配件* *线");
    live.require = QStringLiteral("家*");
    for (const QString& part : TrialRun::itemParts(list)) {
        TrialItem item = TrialRun::itemOfPart(part, QStringLiteral("http://127.0.0.1:1/"));
        TrialRun::readItemPage(page, item);
        (void)run->dropReason(item, live);
    }
    return 0;
}
