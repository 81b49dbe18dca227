/*
 * Puts the way an answer's transport ended into a short reason, empty for a whole one.
 */
#include "core/net/siteanswer.h"

QString SiteAnswer::transportWhy() const
{
    switch (transport) {
    case Transport::Whole:
        return QString();
    case Transport::NotSent:
        return QStringLiteral("not a web address");
    case Transport::Refused:
        return QStringLiteral("no answer");
    case Transport::TimedOut:
        // Status 0 means the deadline passed before any HTTP status; with a status, the answer had
        // begun and its body is what is missing.
        return httpStatus == 0 ? QStringLiteral("no answer") : QStringLiteral("cut short");
    case Transport::OverCap:
        return QStringLiteral("over the size cap");
    case Transport::Broken:
        return httpStatus == 0 ? QStringLiteral("no answer") : QStringLiteral("cut short");
    case Transport::CrossOrigin:
        return QStringLiteral("redirected to another site");
    case Transport::NotShown:
        return error.isEmpty() ? QStringLiteral("timed out in the engine") : error;
    }
    return QString();
}
