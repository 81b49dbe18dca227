#pragma once
#include <QString>

// One trial item while it is processed; all fields are texts as the site shows them.
struct TrialItem
{
    // How the site answered the item's application.
    enum class Answer {
        NotSent,   // a dry run: read and filtered, not applied for
        Applied,   // "申请成功"
        Already,   // "已申请"
        Refused,   // the site refused it; status holds the site's words
        Failed,    // no usable answer; status is empty
    };

    QString id;             // the item's path without ".html"
    QString pageUrl;        // site root + the item's path
    QString status;         // "申请成功", "已申请", the site's words of a refusal, or empty
    Answer answer = Answer::NotSent;
    QString failure;        // why an application failed ("no answer", "HTTP 500", ...); see failureWords()
    QString name;
    QString thumbnail;      // the picture's address
    QString value;          // the item's price
    QString refund;         // what the site pays back
    QString copies;         // copies offered
    QString applicants;     // people who applied so far
    QString link;           // the item's own link, as the site gives it
};
