// A list page and an item page as the run judges them, with every filter switched on:
// input is the list page, a zero byte, then the item page.
#include "core/judges/itempage.h"
#include "core/judges/listpage.h"
#include "core/run/trialrun.h"

#include <QCoreApplication>
#include <cstdint>

// Cuts one input into two site answers, judges the first as list page 2 and the second as an item
// page, and traps when a verdict breaks a rule checked here. The details read from the item page
// are then laid over each item part found in the list text, so the filter decision also runs on
// fuzzed values. Its result is dropped: in that last step only a crash counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and kept for later inputs, so the message handler is also installed
    // just once per process.
    static const RunChoices choices = [] {
        // The run's diagnostic lines would be most of the work.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        RunChoices c;
        c.rootUrl = QStringLiteral("http://127.0.0.1:1/");
        c.priceFilter = true;
        c.minPrice = 0;
        c.maxPrice = 500;
        c.excludeFilter = true;
        c.requireFilter = true;
        return c;
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Only the first zero byte splits: "ab\0cd" gives the list page "ab" and the item page "cd".
    // Without one the whole input is the list page and the item page is empty.
    const qsizetype zero = bytes.indexOf('\0');
    SiteAnswer list;
    list.transport = SiteAnswer::Transport::Whole;
    list.httpStatus = 200;
    list.body = zero < 0 ? bytes : bytes.left(zero);
    list.text = QString::fromUtf8(list.body);
    SiteAnswer page = list;
    page.body = zero < 0 ? QByteArray() : bytes.mid(zero + 1);
    page.text = QString::fromUtf8(page.body);

    const ListPageVerdict verdict = ListPage::judge(list, 2);
    if (verdict.total < 0 || verdict.servedPage < 0)
        __builtin_trap();
    // The judge was asked about page 2, so a list it could read may report 0 or 2 as the served
    // page, nothing else.
    if (verdict.kind == ListPageVerdict::Kind::Read && verdict.servedPage != 0 && verdict.servedPage != 2)
        __builtin_trap();
    LiveFilters live;
    live.keepCopies = live.keepPeople = true;
    live.keepCopiesText = QStringLiteral("5");
    live.keepPeopleText = QStringLiteral("100");
    live.exclude = QStringLiteral("配件* *线");
    live.require = QStringLiteral("家*");
    const ItemPageVerdict read = ItemPage::judge(page, QStringLiteral("http://127.0.0.1:1/"));
    if (read.kind == ItemPageVerdict::Kind::Read && !read.details.complete())
        __builtin_trap();
    for (const QString& part : ListPage::itemParts(list.text)) {
        TrialItem item = TrialRun::itemOfPart(part, QStringLiteral("http://127.0.0.1:1/"));
        // Taken whatever the item verdict was, so the filters also meet the details of a page that
        // was not read.
        const ItemDetails d = read.details;
        item.name = d.name;
        item.thumbnail = d.thumbnail;
        item.value = d.value;
        item.refund = d.refund;
        item.copies = d.copies;
        item.applicants = d.applicants;
        item.link = d.link;
        (void)TrialRun::dropReason(item, choices, live);
    }
    return 0;
}
