#pragma once
// One answer of the site as it came back: the run judges pages and applications by it.
#include <QByteArray>
#include <QString>

class QNetworkReply;

struct SiteAnswer
{
    QByteArray body;
    int httpStatus = 0;        // 0: no HTTP answer at all
    QString location;          // of a redirect
    QByteArray contentType;
    bool cut = false;          // ended by a deadline, a size cap or a broken connection
    // The body as text, decoded by its declared charset; for a page the session's view had
    // to build, the view's HTML.
    QString text;
};

// The status, redirect and content type of a finished reply, with cut set when it ended
// without a whole answer: a deadline or cap (NetLimits), a connection refused or broken
// (a body cut short). An HTTP error status is an answer: the status tells.
SiteAnswer answerHead(const QNetworkReply* reply);
