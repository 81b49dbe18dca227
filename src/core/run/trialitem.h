#pragma once
#include <QString>

// One trial item while it is processed; all fields are texts as the site shows them.
struct TrialItem
{
    QString id;             // the item's path without ".html"
    QString pageUrl;        // site root + the item's path
    QString status;         // "申请成功", "已申请" or empty
    QString name;
    QString thumbnail;      // the picture's address
    QString value;          // the item's price
    QString refund;         // what the site pays back
    QString copies;         // copies offered
    QString applicants;     // people who applied so far
    QString link;           // the item's own link, as the site gives it
};
