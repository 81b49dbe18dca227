#pragma once
// What an item page of the site says: the item's details, a login page in its place, or no
// page at all.
#include "core/net/siteanswer.h"

#include <QString>

struct ItemDetails
{
    QString name;
    QString thumbnail;    // the picture's address
    QString value;        // the item's price
    QString refund;       // what the site pays back
    QString copies;       // copies offered
    QString applicants;   // people who applied so far (may be missing)
    QString link;         // the item's own link
    // Every detail but the applicants is there.
    bool complete() const;
};

struct ItemPageVerdict
{
    enum class Kind {
        Read,         // a whole page with every detail
        Unreadable,   // a whole page of the site without some detail
        LoginPage,    // the login page, a redirect to it, 401 or 403: the session may be gone
        Lost,         // no page: why says so
    };
    Kind kind = Kind::Lost;
    QString why;
    ItemDetails details;  // what the page showed (Read, Unreadable)
};

namespace ItemPage {
// The text with its HTML character references decoded, in one pass.
QString decodeEntities(const QString& text);
// The details the page shows (fields left empty where a marker is missing).
ItemDetails readDetails(const QString& html);
// Whether the page names an item (a page built by script does only once it ran).
bool hasName(const QString& html);

ItemPageVerdict judge(const SiteAnswer& answer, const QString& loginUrl);
}
