#pragma once
// What a list page of the site says: the page its pager names, the pager's total and the
// item stretches, judged from the answer as the network layer gave it.
#include "core/net/siteanswer.h"

#include <QString>
#include <QStringList>

struct ListPageVerdict
{
    enum class Kind {
        Read,      // the page asked, whole: its items (there may be none)
        Lost,      // no usable page: why says so
        NoPager,   // a whole page without a pager
        PastEnd,   // asked past the pager's total, the site served its last page
    };
    Kind kind = Kind::Lost;
    QString why;          // Lost: "no answer", "HTTP 502", "the site served page 1 for page 2", ...
    int servedPage = 0;   // the page the pager names; 0 when it names none
    int total = 0;        // the pager's total
    QStringList parts;    // Read: one stretch of the page per item
};

namespace ListPage {
// The list address of a choice: "%1" the direction, "%2" the category (empty for all),
// "%3" the sort kind, in one scan; percent-escapes of the address stay.
QString fillTemplate(const QString& listTemplate, const QString& direction, int category, int sortKind);
// The address of page number `page` of a filled list address ("&pg=1" names the page).
QString pageAddress(const QString& filled, int page);
// The pager's total: the number in "<span>i</span>/<span>total</span></"; 0 when missing.
int pagerTotal(const QString& html);
// The pages a run walks of a pager's total: "只采集前" (limit) cuts it to its number; 0 when
// none is left (a limit of 0, an empty or no number).
int pagesToWalk(int pagerTotal, bool limit, const QString& limitText);
// The page the same pager names as the current one; 0 when it names none.
int pagerCurrent(const QString& html);
// The item stretches of a list page, and the id and path a stretch names.
QStringList itemParts(const QString& html);
QString itemPath(const QString& part);
QString itemId(const QString& part);

ListPageVerdict judge(const SiteAnswer& answer, int askedPage);
}
