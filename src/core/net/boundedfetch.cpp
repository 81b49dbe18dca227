#include "core/net/boundedfetch.h"
#include "core/net/netlimits.h"
#include "core/net/webaddress.h"
#include "core/text/charset.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <memory>

namespace {
// Pages read without the session carry no cookie, and none is kept from their answers.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// One manager for every such fetch, as long as the application lives: its connections stay
// open from one list page to the next, and no network thread is started and joined for
// each page.
QNetworkAccessManager* sharedManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setCookieJar(new NoCookies(manager));
    }
    return manager;
}

// Runs a GET to its end inside a nested loop, held to a deadline for the whole answer
// and a size cap.
SiteAnswer fetchAnswer(const QString& url, int limitMs, qint64 maxBytes, bool followRedirects)
{
    SiteAnswer answer;
    if (webAddress(url).isEmpty()) {
        qDebug() << "not a web address, not fetched";
        answer.cut = true;
        return answer;
    }
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                         : QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(sharedManager()->get(request));
    const std::optional<QByteArray> body = NetLimits::await(reply.get(), limitMs, maxBytes);
    answer = answerHead(reply.get());
    if (body)
        answer.body = *body;
    else
        answer.cut = true;
    return answer;
}
}

SiteAnswer BoundedFetch::fetch(const QString& url)
{
    const NetLimits::Limits& limits = NetLimits::current();
    SiteAnswer answer = fetchAnswer(url, limits.pageFetchMs, limits.pageMaxBytes, false);
    // The NUL shortens the text alone, the body keeps all its bytes: with a NUL at index 2 the
    // first two bytes are decoded.
    const qsizetype zero = answer.body.indexOf('\0');
    answer.text = Charset::decode(zero >= 0 ? answer.body.left(zero) : answer.body, answer.contentType);
    return answer;
}

QString BoundedFetch::page(const QString& url)
{
    const SiteAnswer answer = fetch(url);
    return answer.cut ? QString() : answer.text;
}

QPixmap BoundedFetch::picture(const QString& url)
{
    QPixmap pixmap;
    const NetLimits::Limits& limits = NetLimits::current();
    const SiteAnswer answer = fetchAnswer(url, limits.pixmapFetchMs, limits.pixmapMaxBytes, true);
    if (!answer.cut)
        pixmap.loadFromData(answer.body);
    return pixmap;
}
