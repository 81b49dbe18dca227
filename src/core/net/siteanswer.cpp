#include "core/net/siteanswer.h"
#include "core/net/netlimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>

SiteAnswer answerHead(const QNetworkReply* reply)
{
    SiteAnswer answer;
    answer.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.location = QString::fromUtf8(reply->rawHeader("Location"));
    answer.contentType = reply->rawHeader("Content-Type");
    const QNetworkReply::NetworkError error = reply->error();
    // 1-199: the connection or a proxy failed; 300-399: the answer broke the protocol. The
    // content (200-299) and server (400-499) errors are Qt's names for HTTP statuses.
    const bool transport = (error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || (error >= QNetworkReply::ProtocolUnknownError && error < QNetworkReply::InternalServerError);
    answer.cut = NetLimits::wasCut(reply) || transport || answer.httpStatus == 0;
    return answer;
}
