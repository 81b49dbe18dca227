// The trial site's faults on demand and its answers to broken requests, seen over real
// sockets and through the program's own fetch operations.
#include "tests/test_site_support.h"

#include "core/judges/siteaddress.h"
#include "core/net/sitecall.h"
#include "tests/support/runwait.h"
#include "core/net/netlimits.h"
#include "site/sitehttp.h"
#include "site/sitepages.h"

#include <QImage>
#include <QJsonDocument>
#include <QNetworkCookieJar>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QtTest>

using namespace SiteTest;
using Route = TrialSite::Route;

// Runs a trial site inside the test process and checks what comes back when a route is told to
// misbehave or a client sends a broken or half-finished request. A fault test first takes the
// plain answer of a route as its reference, then sets the fault, asks again and works out the
// expected bytes from that reference. Answers are read in three ways: to their end by plain
// requests, piece by piece through replies left running, and through the program's own bounded
// fetches. The order matters, since a reference taken after the fault is set would already be
// damaged.
Q_DECLARE_METATYPE(TrialSite::Route)

namespace {
// A request as plain data, so the same one can be run to its end or left open with start. The body
// stays empty for GET.
struct Call {
    QByteArray method;
    QString url;
    QByteArray body;
};

// The tables loop over this list, and faultShapesTheAnswer walks it again to see that the other
// routes still answer 200. A route added here also needs a case in callFor.
const QList<Route> kRoutes = {Route::LoginPage, Route::LoginForm, Route::List, Route::Item, Route::Apply, Route::Thumbnail};

// The call as bytes on a raw connection, with the cookies given.
QByteArray rawRequest(const Call& call, const QByteArray& cookies = QByteArray())
{
    const QUrl url(call.url);
    QByteArray bytes = call.method + ' ' + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\n"
        + "Host: " + url.authority().toLatin1() + "\r\n";
    if (!cookies.isEmpty())
        bytes += "Cookie: " + cookies + "\r\n";
    if (call.method == "POST")
        bytes += "Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\nContent-Length: "
            + QByteArray::number(call.body.size()) + "\r\n";
    return bytes + "\r\n" + call.body;
}

QByteArray cookieHeader(QNetworkAccessManager& nam, const QString& url)
{
    QList<QByteArray> pairs;
    for (const QNetworkCookie& c : nam.cookieJar()->cookiesForUrl(QUrl(url)))
        pairs << c.toRawForm(QNetworkCookie::NameAndValueOnly);
    return pairs.join("; ");
}

// Returns while the reply is still running, where run waits for the end. The manager is the
// reply's QObject parent and must outlive it, or the reply would be deleted twice; callers
// therefore declare the manager first.
std::unique_ptr<QNetworkReply> start(QNetworkAccessManager& nam, const Call& call)
{
    nam.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(call.url)};
    // Same policy as in run: a redirect comes back as the answer itself instead of being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Whatever is not GET is posted here, whereas run sends the method it is given.
    if (call.method == "GET")
        return std::unique_ptr<QNetworkReply>(nam.get(request));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    return std::unique_ptr<QNetworkReply>(nam.post(request, call.body));
}

// Turns the kind column of a table into a fault with one field set. An unknown or empty kind falls
// through to a default Fault, which boundedReadsEndAsFailures uses for its plain rows.
TrialSite::Fault faultFor(const QString& kind, const QString& redirectTo = QString())
{
    TrialSite::Fault f;
    // The two latencies lie on either side of the page fetch's deadline: after 100 ms
    // pageFetchAgainstFaults expects the whole page, after 8000 ms an empty one.
    if (kind == QLatin1String("status"))
        f.httpStatus = 500;
    else if (kind == QLatin1String("truncate"))
        f.truncateBody = true;
    else if (kind == QLatin1String("zero byte"))
        f.zeroByte = true;
    else if (kind == QLatin1String("redirect"))
        f.redirectTo = redirectTo;
    else if (kind == QLatin1String("non-json"))
        f.nonJson = true;
    else if (kind == QLatin1String("empty"))
        f.emptyBody = true;
    else if (kind == QLatin1String("never completes"))
        f.neverComplete = true;
    else if (kind == QLatin1String("within the limit"))
        f.latencyMs = 100;
    else if (kind == QLatin1String("past the limit"))
        f.latencyMs = 8000;
    else if (kind == QLatin1String("endless"))
        f.endless = true;
    else if (kind == QLatin1String("huge"))
        f.hugeBytes = TrialSite::kDefaultHugeBytes;
    return f;
}
}

class TestSiteFaults : public QObject
{
    Q_OBJECT

private:
    // Made anew by init for each table row, so faults, sessions and the request log do not carry
    // over. It does not exist yet while a _data function runs, because those are called before
    // init.
    std::unique_ptr<TrialSite> site;

    // A request of the route whose answer does not change from one call to the next.
    Call callFor(Route route) const
    {
        // An item that is sure to exist. The redirect tests aim at the second item instead, so
        // that the target differs from what was asked for.
        const QString id = site->catalogue().first().id;
        switch (route) {
        case Route::LoginPage: return {"GET", site->loginUrl(), {}};
        // The login is meant to be refused, so no session starts. The refusal still has to answer
        // 200, because faultShapesTheAnswer requires that of each reference.
        case Route::LoginForm: return {"POST", site->loginUrl(), loginBody(QStringLiteral("demo"), QStringLiteral("wrong"))};
        case Route::List: return {"GET", site->listUrl(0, 1, 1, 1), {}};
        case Route::Item: return {"GET", site->itemUrl(id), {}};
        case Route::Apply:
            return {"POST", site->rootUrl() + QStringLiteral("Home/Apply"), applyBody(id, QStringLiteral("在线等哦"), QStringLiteral("tb"))};
        case Route::Thumbnail: return {"GET", site->thumbnailUrl(id), {}};
        }
        // Reached by a route without a case above. The empty method would then make start post to
        // an empty address.
        return {};
    }

    // Uses a new manager each time, so neither cookies nor a kept connection pass from one call to
    // the next. The Reply is a copy of the results and outlives the manager.
    Reply call(Route route)
    {
        QNetworkAccessManager nam;
        const Call c = callFor(route);
        return run(nam, c.method, c.url, c.body);
    }

    // One row per route, shared by the tests that need no other column. The Route column relies on
    // the metatype declared at the top.
    static void routeRows()
    {
        QTest::addColumn<Route>("route");
        for (Route r : kRoutes)
            QTest::newRow(qPrintable(TrialSite::routeName(r))) << r;
    }

private slots:
    // Runs before each row. If listening fails here, Qt Test skips the test function instead of
    // running it without a site.
    void init()
    {
        site = std::make_unique<TrialSite>();
        QVERIFY(site->listen());
    }

    void cleanup()
    {
        site.reset();
    }

    // Four faults on six routes give 24 rows, and the two faults tried on Apply alone bring them
    // to 26.
    void faultShapesTheAnswer_data()
    {
        QTest::addColumn<Route>("route");
        QTest::addColumn<QString>("kind");
        for (Route r : kRoutes)
            for (const char* kind : {"status", "truncate", "zero byte", "redirect"})
                QTest::addRow("%s, %s", qPrintable(TrialSite::routeName(r)), kind) << r << QString::fromLatin1(kind);
        for (const char* kind : {"non-json", "empty"})
            QTest::addRow("apply, %s", kind) << Route::Apply << QString::fromLatin1(kind);
    }

    void faultShapesTheAnswer()
    {
        QFETCH(Route, route);
        QFETCH(QString, kind);
        // Must come before setFault. The checks on status and size make sure there is a real body
        // to compare with; an empty one would let the cut and zero byte checks prove nothing.
        const Reply reference = call(route);
        QCOMPARE(reference.status, 200);
        QVERIFY(!reference.body.isEmpty());

        const QString target = site->itemUrl(site->catalogue().at(1).id);
        site->setFault(route, faultFor(kind, target));
        const Reply answer = call(route);
        QVERIFY(answer.finished);
        // A client status of 0 means that no status reached the client; the site's log must then
        // still show 200.
        QCOMPARE(site->requests().last().status, answer.status ? answer.status : 200);

        if (kind == QLatin1String("status")) {
            QCOMPARE(answer.status, 500);
            QVERIFY(answer.body.contains("程序出错了"));
        } else if (kind == QLatin1String("truncate")) {
            // The header announces the full size while the body stops at the cut point. The client
            // therefore sees the connection end early and reports an error, yet keeps the bytes it
            // got.
            QCOMPARE(answer.header("Content-Length").toLongLong(), reference.body.size());
            QVERIFY(answer.error != QNetworkReply::NoError);
            QVERIFY(!answer.body.isEmpty());
            QCOMPARE(answer.body, reference.body.left(SiteHttp::cutPoint(reference.body)));
        } else if (kind == QLatin1String("zero byte")) {
            QCOMPARE(answer.status, 200);
            // The zero byte is put in, not written over another: a body of 100 bytes arrives as
            // 101, and taking out the one at the cut point must give the reference back.
            const qsizetype zero = SiteHttp::cutPoint(reference.body);
            QCOMPARE(answer.body.at(zero), '\0');
            QCOMPARE(QByteArray(answer.body).remove(zero, 1), reference.body);
        } else if (kind == QLatin1String("redirect")) {
            QCOMPARE(answer.status, 302);
            QCOMPARE(answer.header("Location"), target.toUtf8());
            QVERIFY(answer.body.contains(target.toUtf8()));
            QVERIFY(answer.body != reference.body);
        } else if (kind == QLatin1String("non-json")) {
            QCOMPARE(answer.status, 200);
            QJsonParseError error;
            QJsonDocument::fromJson(answer.body, &error);
            QVERIFY(error.error != QJsonParseError::NoError);
            QVERIFY(answer.body.contains("<html"));
        } else if (kind == QLatin1String("empty")) {
            QCOMPARE(answer.status, 200);
            QVERIFY(answer.body.isEmpty());
        }

        // The fault belongs to its route alone, and clearing it restores the plain answer.
        for (Route other : kRoutes)
            if (other != route)
                QCOMPARE(call(other).status, 200);
        site->clearFaults();
        QCOMPARE(call(route).body, reference.body);
    }

    void faultKeepsTheSiteWorking()
    {
        // The request is handled as usual under a fault: here the login still starts a session.
        site->setFault(Route::LoginForm, faultFor(QStringLiteral("status")));
        // Both requests share this manager, so cookies set by the 500 answer go out again with the
        // GET.
        QNetworkAccessManager nam;
        const TrialSite::Account a = site->accounts().first();
        QCOMPARE(run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password)).status, 500);
        QVERIFY(site->logins().first().accepted);
        // Same address as the failed POST, but the GET belongs to the LoginPage route, which has
        // no fault.
        QVERIFY(run(nam, "GET", site->loginUrl()).body.contains("lass=\"top-nickname\" ti"));
    }

    void lostAnswerLeavesOnlyTheClose_data() { routeRows(); }

    // The request is handled and recorded; the client gets the close and not one byte.
    void lostAnswerLeavesOnlyTheClose()
    {
        QFETCH(Route, route);
        TrialSite::Fault f;
        f.loseAnswer = true;
        site->setFault(route, f);
        const RawAnswer answer = exchange(site->port(), rawRequest(callFor(route)));
        QVERIFY(answer.closedBySite);
        QCOMPARE(answer.bytes, QByteArray());
        QCOMPARE(site->requests().size(), 1);
        QCOMPARE(site->requests().last().path, QUrl(callFor(route).url).path());
        QCOMPARE(site->requests().last().status, 0);
        QCOMPARE(site->requests().last().answeredMs, -1);
        QTRY_COMPARE_WITH_TIMEOUT(site->openConnections(), 0, kWaitLimitMs);
        site->clearFaults();
        QCOMPARE(exchange(site->port(), rawRequest(callFor(route))).status, 200);
    }

    void lostApplicationIsAcceptedAllTheSame()
    {
        const TrialSite::Account a = site->accounts().first();
        const QString apply = site->rootUrl() + QStringLiteral("Home/Apply");
        const QByteArray body = applyBody(site->catalogue().first().id, QStringLiteral("在线等哦"), a.taobao);
        QNetworkAccessManager nam;
        run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
        TrialSite::Fault f;
        f.loseAnswer = true;
        site->setFault(Route::Apply, f);
        const RawAnswer lost = exchange(site->port(), rawRequest({"POST", apply, body}, cookieHeader(nam, apply)));
        QVERIFY(lost.closedBySite);
        QCOMPARE(lost.bytes, QByteArray());
        QCOMPARE(site->applications().size(), 1);
        QCOMPARE(site->applications().first().account, a.name);
        QCOMPARE(site->applications().first().message, QStringLiteral("申请成功"));
        QVERIFY(site->applications().first().accepted);
        // Counted too: asked again, the site says the item is taken.
        site->clearFaults();
        QCOMPARE(run(nam, "POST", apply, body).body, QByteArray("{\"Result\":false,\"Message\":\"您已申请过该商品\"}"));
    }

    // What Qt 6.4's manager makes of a lost answer to a POST: a body it holds it sends again
    // on a new connection unasked, so a site that answers the second one says the item is
    // taken and the reply shows no error at all. The program's application (SiteCall,
    // sendOnce) can't be rewound, so it goes out once and ends as an answer that never came.
    void managerAndALostApplication_data()
    {
        QTest::addColumn<bool>("once");
        QTest::addColumn<int>("firstOnly");
        QTest::addColumn<int>("posts");
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<QByteArray>("body");
        const QByteArray taken = "{\"Result\":false,\"Message\":\"您已申请过该商品\"}";
        QTest::newRow("post of a byte array, every answer lost") << false << 0 << 2 << QNetworkReply::RemoteHostClosedError << QByteArray();
        QTest::newRow("post of a byte array, the first answer lost") << false << 1 << 2 << QNetworkReply::NoError << taken;
        QTest::newRow("sent once, every answer lost") << true << 0 << 1 << QNetworkReply::ContentReSendError << QByteArray();
        QTest::newRow("sent once, the first answer lost") << true << 1 << 1 << QNetworkReply::ContentReSendError << QByteArray();
    }

    void managerAndALostApplication()
    {
        QFETCH(bool, once);
        QFETCH(int, firstOnly);
        QFETCH(int, posts);
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(QByteArray, body);
        const TrialSite::Account a = site->accounts().first();
        QNetworkAccessManager nam;
        run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
        TrialSite::Fault f;
        f.loseAnswer = true;
        f.firstOnly = firstOnly;
        site->setFault(Route::Apply, f);

        const QByteArray form = applyBody(site->catalogue().first().id, QStringLiteral("在线等哦"), a.taobao);
        const QUrl apply(site->rootUrl() + QStringLiteral("Home/Apply"));
        if (once) {
            SiteRequest request;
            request.url = apply;
            request.method = QByteArrayLiteral("POST");
            request.body = form;
            request.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"}};
            request.limitMs = kWaitLimitMs;
            request.maxBytes = 8192;
            request.sendOnce = true;
            SiteAnswer answer;
            bool done = false;
            SiteCall::start(&nam, request, this, [&](const SiteAnswer& got) {
                answer = got;
                done = true;
            });
            QTRY_VERIFY_WITH_TIMEOUT(done, kWaitLimitMs);
            QCOMPARE(answer.transport, SiteAnswer::Transport::Broken);
            QCOMPARE(answer.httpStatus, 0);
            QVERIFY(answer.mayHaveArrived());
            Q_UNUSED(error)
            Q_UNUSED(body)
        } else {
            QNetworkRequest request(apply);
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
            std::unique_ptr<QNetworkReply> reply(nam.post(request, form));
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), kWaitLimitMs);
            QCOMPARE(reply->error(), error);
            QCOMPARE(reply->readAll(), body);
        }
        int arrived = 0;
        for (const TrialSite::Request& r : site->requests())
            arrived += r.path == QLatin1String("/Home/Apply");
        QCOMPARE(arrived, posts);
        QCOMPARE(site->applications().size(), posts);
        QVERIFY(site->applications().first().accepted);
        QVERIFY(!site->applications().last().accepted || posts == 1);
    }

    // A fault of the first n requests, of every n-th, or of every n-th among the first m;
    // setting it again starts the count over.
    void faultOnTheFirstRequests_data()
    {
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("firstOnly");
        QTest::addColumn<QList<int>>("statuses");
        QTest::newRow("the first two") << 1 << 2 << QList<int>{502, 502, 200, 200, 200, 200};
        QTest::newRow("the first one") << 1 << 1 << QList<int>{502, 200, 200, 200, 200, 200};
        QTest::newRow("no limit") << 1 << 0 << QList<int>{502, 502, 502, 502, 502, 502};
        QTest::newRow("every second of the first five") << 2 << 5 << QList<int>{200, 502, 200, 502, 200, 200};
    }

    void faultOnTheFirstRequests()
    {
        QFETCH(int, every);
        QFETCH(int, firstOnly);
        QFETCH(QList<int>, statuses);
        TrialSite::Fault f;
        f.gatewayStatus = 502;
        f.every = every;
        f.firstOnly = firstOnly;
        site->setFault(Route::List, f);
        QNetworkAccessManager nam;
        for (int round = 0; round < 2; ++round) {
            QList<int> seen;
            for (int page = 1; page <= statuses.size(); ++page) {
                const Reply r = run(nam, "GET", site->listUrl(0, 1, 1, page));
                seen << r.status;
                QCOMPARE(r.body.contains("<center>nginx</center>"), r.status == 502);
            }
            QCOMPARE(seen, statuses);
            site->setFault(Route::List, f);
        }
    }

    // The error pages of status, gateway and non-json at a size of a real site's, with their
    // own words still in them; without a size they are as small as ever.
    void bigErrorPages_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QByteArray>("charset");
        for (const char* kind : {"status", "gateway", "non-json"})
            for (qint64 bytes : {qint64(0), qint64(26624), qint64(200000)})
                QTest::addRow("%s, %lld bytes", kind, static_cast<long long>(bytes)) << QString::fromLatin1(kind) << bytes << QByteArray();
        QTest::newRow("status, 26624 bytes of gbk") << QStringLiteral("status") << qint64(26624) << QByteArray("gbk");
        QTest::newRow("non-json, 26624 bytes of gbk") << QStringLiteral("non-json") << qint64(26624) << QByteArray("gbk");
    }

    void bigErrorPages()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, bytes);
        QFETCH(QByteArray, charset);
        site->setCharset(charset);
        TrialSite::Fault f;
        f.bodyBytes = bytes;
        int status = 200;
        QByteArray plain;
        if (kind == QLatin1String("status")) {
            f.httpStatus = status = 500;
            plain = SitePages::errorPage(500);
        } else if (kind == QLatin1String("gateway")) {
            f.gatewayStatus = status = 504;
            plain = SitePages::gatewayPage(504);
        } else {
            f.nonJson = true;
            plain = SitePages::errorPage(500);
        }
        site->setFault(Route::Apply, f);
        const Reply r = call(Route::Apply);
        QVERIFY(r.finished);
        QCOMPARE(r.error == QNetworkReply::NoError, status == 200);
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("Content-Length").toLongLong(), r.body.size());
        if (bytes == 0) {
            QCOMPARE(r.body, plain);
            return;
        }
        QVERIFY2(r.body.size() >= bytes, QByteArray::number(r.body.size()));
        QVERIFY2(r.body.size() < bytes + 1024, QByteArray::number(r.body.size()));
        if (!charset.isEmpty()) {
            QCOMPARE(r.header("Content-Type"), "text/html; charset=" + charset);
            QVERIFY(r.body.contains(QStringEncoder(charset.constData()).encode(QStringLiteral("程序出错了")).operator QByteArray()));
            return;
        }
        QVERIFY(r.body.startsWith(plain.left(plain.indexOf("</body>"))));
        QVERIFY(r.body.contains(kind == QLatin1String("gateway") ? QByteArray("<center>nginx</center>") : QByteArray("程序出错了")));
        // The site's page grows in front of its end; nginx pads behind its page with comments.
        QVERIFY(r.body.endsWith(kind == QLatin1String("gateway") ? QByteArray("friendly error page -->\r\n")
                                                                 : QByteArray("</body>\n</html>\n")));
    }

    void neverCompleteHoldsTheConnection_data() { routeRows(); }

    // The site sends the head with the full length and the body up to the cut point, then goes
    // silent without closing. The client can end this only by aborting.
    void neverCompleteHoldsTheConnection()
    {
        QFETCH(Route, route);
        const QByteArray reference = call(route).body;
        // The connection of the reference call has to be gone first, or it could be counted in the
        // check for exactly one open connection below.
        QTRY_COMPARE_WITH_TIMEOUT(site->openConnections(), 0, kWaitLimitMs);

        TrialSite::Fault f;
        f.neverComplete = true;
        site->setFault(route, f);
        QNetworkAccessManager nam;
        const std::unique_ptr<QNetworkReply> reply = start(nam, callFor(route));
        QByteArray received;
        // Collected as it arrives, because the finished signal that run waits for does not come
        // here.
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
        QTRY_COMPARE_WITH_TIMEOUT(received, reference.left(SiteHttp::cutPoint(reference)), kWaitLimitMs);
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), reference.size());
        QVERIFY(!reply->isFinished());
        QCOMPARE(site->openConnections(), 1);

        // Closing the client's side must be enough for the site to let go of the held connection.
        reply->abort();
        QTRY_COMPARE_WITH_TIMEOUT(site->openConnections(), 0, kWaitLimitMs);
    }

    void streamedAnswers_data() { routeRows(); }

    // Endless and huge answers: the body repeated, the length announced only for huge,
    // and the site's own memory stays flat while it sends them.
    void streamedAnswers()
    {
        QFETCH(Route, route);
        const QByteArray reference = call(route).body;
        QVERIFY(!reference.isEmpty());

        TrialSite::Fault huge;
        // Three whole copies and 7 bytes more, so the answer ends inside a copy. A reference of
        // 1000 bytes gives 3007, which is why the expected body is four copies cut to that length.
        huge.hugeBytes = 3 * reference.size() + 7;
        site->setFault(route, huge);
        const Reply sized = call(route);
        QVERIFY(sized.finished);
        QCOMPARE(sized.header("Content-Length").toLongLong(), huge.hugeBytes);
        QCOMPARE(sized.body, (reference + reference + reference + reference).left(huge.hugeBytes));
        // Asks a route other than the faulty one: Item when List is under test, List otherwise.
        QCOMPARE(call(Route(route == Route::List ? Route::Item : Route::List)).status, 200);

        TrialSite::Fault endless;
        endless.endless = true;
        // Takes the place of the huge fault on this route. The later check that no length is
        // announced depends on it.
        site->setFault(route, endless);
        QNetworkAccessManager nam;
        const std::unique_ptr<QNetworkReply> reply = start(nam, callFor(route));
        // With a full buffer Qt stops reading from the socket, so a slow client pushes back on the
        // site. Without the limit the reply would store whatever arrives.
        reply->setReadBufferSize(256 * 1024);
        qint64 received = 0;
        QByteArray head;
        // The value is dropped on purpose: the call clears what the huge answer left, so the
        // reading below covers the endless one.
        site->takePeakStreamBacklog();
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
            const QByteArray chunk = reply->readAll();
            // Keeps just the first copy for comparison and merely counts the rest, so the test
            // does not store 48 MB. With a reference of 1000 bytes and 900 held, a chunk of 500
            // adds 100.
            if (head.size() < reference.size())
                head += chunk.left(reference.size() - head.size());
            received += chunk.size();
        });
        QTRY_VERIFY_WITH_TIMEOUT(received > 48 * 1024 * 1024, kWaitLimitMs * 3);
        QVERIFY(!reply->isFinished());
        QVERIFY(!reply->header(QNetworkRequest::ContentLengthHeader).isValid());
        QCOMPARE(head, reference);
        // The site's own backlog, not the process's peak: a client starved of time on a loaded
        // machine piles up in the same process what it has not read yet. tools/bench-endless
        // measures the memory of a separate site.
        const qint64 backlog = site->takePeakStreamBacklog();
        // The lower bound shows that the backlog was measured at all; a constant 0 would otherwise
        // pass.
        QVERIFY2(backlog > 0 && backlog <= 512 * 1024, qPrintable(QString::number(backlog)));
        reply->abort();
        QTRY_COMPARE_WITH_TIMEOUT(site->openConnections(), 0, kWaitLimitMs);
    }

    // Every bounded read of the program gives up at its cap or its deadline, whichever
    // comes first, however the bytes keep coming.
    void boundedReadsEndAsFailures_data()
    {
        QTest::addColumn<QString>("kind");
        // Two values are markers, not caps: -1 becomes one byte less than the page, and 1 becomes
        // no cap at all with a shorter deadline.
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("ok");
        QTest::newRow("whole page within the cap") << QString() << qint64(4 * 1024 * 1024) << true;
        QTest::newRow("page one byte over the cap") << QString() << qint64(-1) << false;
        QTest::newRow("endless, cut at the cap") << QStringLiteral("endless") << qint64(1024 * 1024) << false;
        QTest::newRow("endless, cut at the deadline") << QStringLiteral("endless") << qint64(1) << false;
        QTest::newRow("huge, announced over the cap") << QStringLiteral("huge") << qint64(4 * 1024 * 1024) << false;
        QTest::newRow("stalled, cut at the deadline") << QStringLiteral("never completes") << qint64(4 * 1024 * 1024) << false;
    }

    void boundedReadsEndAsFailures()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, cap);
        QFETCH(bool, ok);
        const QByteArray reference = call(Route::List).body;
        if (cap < 0)
            cap = reference.size() - 1;
        // A deadline-only row lets bytes trickle: the endless answer slowed to a crawl by a tiny
        // cap is instead given a cap it never reaches, so only the deadline can end it.
        int deadlineMs = 1500;
        if (cap == 1) {
            cap = std::numeric_limits<qint64>::max();
            deadlineMs = 300;
        }
        site->setFault(Route::List, faultFor(kind));
        SiteRequest request;
        request.url = QUrl(site->listUrl(0, 1, 1, 1));
        request.limitMs = deadlineMs;
        request.maxBytes = cap;
        const qint64 peak = startPeak();
        const SiteAnswer answer = RunWait::fetch(request);
        QCOMPARE(answer.whole(), ok);
        if (ok)
            QCOMPARE(answer.body, reference);
        else
            QVERIFY2(answer.transport == SiteAnswer::Transport::OverCap || answer.transport == SiteAnswer::Transport::TimedOut,
                     qPrintable(answer.transportWhy()));
        // What is kept of an answer past its cap is its first bytes, never more.
        QVERIFY(answer.body.size() <= cap);
        if (kind == QLatin1String("endless") && cap < std::numeric_limits<qint64>::max())
            QVERIFY2(peakGrowthKb(peak) < 32 * 1024, qPrintable(QString::number(peakGrowthKb(peak))));
    }

    void latencyDelaysOnlyItsRoute_data() { routeRows(); }

    // Shows the delay by the order in which two replies finish, not by measuring time, so a slow
    // machine does not upset it.
    void latencyDelaysOnlyItsRoute()
    {
        QFETCH(Route, route);
        const QByteArray reference = call(route).body;
        TrialSite::Fault f;
        f.latencyMs = 500;
        site->setFault(route, f);

        QStringList finished;
        // Separate managers share no connection. On a shared one the quick answer could have to
        // wait its turn behind the slow one.
        QNetworkAccessManager slowNam;
        QNetworkAccessManager quickNam;
        const std::unique_ptr<QNetworkReply> slow = start(slowNam, callFor(route));
        connect(slow.get(), &QNetworkReply::finished, this, [&] { finished << QStringLiteral("slow"); });
        QSignalSpy arrived(site.get(), &TrialSite::requestHandled);
        // The quick request starts after the site has handled the slow one, so finishing first
        // cannot come from arriving first.
        QVERIFY(arrived.wait(kWaitLimitMs));
        // The style sheet is not among the addresses callFor gives, so it serves as the undelayed
        // request on each row.
        const std::unique_ptr<QNetworkReply> quick = start(quickNam, {"GET", site->rootUrl() + QStringLiteral("css/site.css"), {}});
        connect(quick.get(), &QNetworkReply::finished, this, [&] { finished << QStringLiteral("quick"); });
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kWaitLimitMs);
        QCOMPARE(finished, QStringList({QStringLiteral("quick"), QStringLiteral("slow")}));
        QCOMPARE(slow->readAll(), reference);
    }

    void pageFetchAgainstFaults_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"zero byte", "redirect", "status", "within the limit", "never completes", "past the limit",
                                 "endless", "huge"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }

    void pageFetchAgainstFaults()
    {
        QFETCH(QString, kind);
        const QString url = site->listUrl(0, 1, 1, 1);
        const QByteArray reference = call(Route::List).body;
        site->setFault(Route::List, faultFor(kind, site->itemUrl(site->catalogue().first().id)));
        QNetworkAccessManager nam;
        const bool unbounded = kind == QLatin1String("endless") || kind == QLatin1String("huge");
        const QByteArray raw = kind.contains(QLatin1String("limit")) || kind == QLatin1String("never completes") || unbounded
            ? QByteArray()
            : run(nam, "GET", url).body;

        const qint64 peak = startPeak();
        const QString page = RunWait::page(url);
        // An answer without end is cut at the page cap: the fetch stays a few MB, far below the 200 MB sent.
        QVERIFY2(peakGrowthKb(peak) < 48 * 1024, qPrintable(QString::number(peakGrowthKb(peak))));
        if (kind == QLatin1String("zero byte")) {
            QCOMPARE(raw.indexOf('\0'), SiteHttp::cutPoint(reference));
            QCOMPARE(SiteAddress::beforeNul(page), QString::fromUtf8(reference.left(raw.indexOf('\0'))));
        } else if (kind == QLatin1String("redirect")) {
            QCOMPARE(page, QString::fromUtf8(raw));
            QVERIFY(!page.contains(QStringLiteral("h2 title=")));
        } else if (kind == QLatin1String("status")) {
            QCOMPARE(page, QString::fromUtf8(raw));
            QVERIFY(page.contains(QStringLiteral("程序出错了")));
        } else if (kind == QLatin1String("within the limit")) {
            QCOMPARE(page, QString::fromUtf8(reference));
        } else {
            // Past the deadline or over the cap the fetch is a network failure: nothing of the page.
            QCOMPARE(page, QString());
        }
    }

    // Pages read without the session go through one manager for the whole program: a
    // cookie an answer sets (an item page's "viewed") is never sent with the next page.
    void pagesReadWithoutTheSessionCarryNoCookie()
    {
        const QString url = site->itemUrl(site->catalogue().first().id);
        QVERIFY(RunWait::fetch(url).whole());
        QVERIFY(RunWait::fetch(url).whole());
        QVERIFY(RunWait::fetch(site->listUrl(0, 1, 1, 1)).whole());
        QCOMPARE(site->requests().size(), 3);
        for (const TrialSite::Request& r : site->requests())
            QVERIFY2(r.cookieHeader.isEmpty(), r.cookieHeader);
    }

    void pictureFetchAgainstFaults_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("image");
        QTest::newRow("redirect is followed") << QStringLiteral("redirect") << true;
        QTest::newRow("cut short") << QStringLiteral("truncate") << false;
        QTest::newRow("error status") << QStringLiteral("status") << false;
        QTest::newRow("a page instead") << QStringLiteral("non-json") << false;
        QTest::newRow("endless") << QStringLiteral("endless") << false;
        QTest::newRow("huge") << QStringLiteral("huge") << false;
    }

    void pictureFetchAgainstFaults()
    {
        QFETCH(QString, kind);
        QFETCH(bool, image);
        const QString other = site->catalogue().at(1).id;
        site->setFault(Route::Thumbnail, faultFor(kind, site->thumbnailUrl(other)));
        const qint64 peak = startPeak();
        const QPixmap pixmap = RunWait::picture(site->thumbnailUrl(site->catalogue().first().id));
        QVERIFY2(peakGrowthKb(peak) < 32 * 1024, qPrintable(QString::number(peakGrowthKb(peak))));
        QCOMPARE(!pixmap.isNull(), image);
        if (image)
            QCOMPARE(pixmap.toImage().convertToFormat(QImage::Format_RGB32),
                     QImage::fromData(site->thumbnailPng(other)).convertToFormat(QImage::Format_RGB32));
    }

    // Two requests go out in one write on one connection. The first is delayed by 200 ms, so a
    // site that sent answers as soon as they were ready would send the style sheet first.
    void pipelinedRequestsAnswerInOrder()
    {
        TrialSite::Fault f;
        f.latencyMs = 200;
        site->setFault(Route::List, f);
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        QByteArray bytes;
        connect(&socket, &QTcpSocket::readyRead, this, [&] { bytes += socket.readAll(); });
        socket.connectToHost(QStringLiteral("127.0.0.1"), site->port());
        socket.write("GET /list-1.html?type=1&order=1&cate=&sort=1&pg=1 HTTP/1.1\r\nHost: a\r\n\r\n"
                     "GET /css/site.css HTTP/1.1\r\nHost: a\r\n\r\n");
        // This text belongs to the style sheet, the second answer, so both have arrived once it is
        // seen.
        QTRY_VERIFY_WITH_TIMEOUT(bytes.contains(".footer{"), kWaitLimitMs);
        const qsizetype list = bytes.indexOf("mini-pager");
        const qsizetype css = bytes.indexOf("Content-Type: text/css");
        QVERIFY(list > 0);
        QVERIFY(css > list);
        // Both answers came over a single connection, which has to stay open for further requests.
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(site->openConnections(), 1);
    }

    void badRequestsGet4xx_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // True where the site cannot tell where the request ends, or will not read its body, so
        // later bytes could not be told apart. False where the request was read whole and merely
        // refused.
        QTest::addColumn<bool>("closes");
        // Left without the blank line that ends the head, so each row can add its own headers.
        const QByteArray post = "POST / HTTP/1.1\r\nHost: a\r\n";
        QTest::newRow("garbage line") << QByteArray("HELLO THERE\r\n\r\n") << 400 << true;
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << 400 << true;
        QTest::newRow("unknown version") << QByteArray("GET / HTTP/3.0\r\n\r\n") << 400 << true;
        QTest::newRow("lower-case method") << QByteArray("get / HTTP/1.1\r\n\r\n") << 400 << true;
        QTest::newRow("target not a path") << QByteArray("GET index.html HTTP/1.1\r\n\r\n") << 400 << true;
        // The length is given because the bytes include zeros: 11 bytes and the 4 of the blank
        // line make 15. Without it the array would stop after the fourth byte.
        QTest::newRow("binary noise") << QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15) << 400 << true;
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nHost a\r\n\r\n") << 400 << true;
        QTest::newRow("header overflow")
            << QByteArray("GET / HTTP/1.1\r\nX-Long: " + QByteArray(20000, 'x') + "\r\n\r\n") << 431 << true;
        QTest::newRow("length not a number") << post + "Content-Length: abc\r\n\r\n" << 400 << true;
        QTest::newRow("two different lengths")
            << post + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd" << 400 << true;
        QTest::newRow("chunked body") << post + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n" << 411 << true;
        QTest::newRow("post without length") << post + "\r\n" << 411 << true;
        // 1048577 is 1024 * 1024 + 1, one byte past 1 MiB. No body follows, so the refusal has to
        // come from the header alone.
        QTest::newRow("body over the limit") << post + "Content-Length: 1048577\r\n\r\n" << 413 << true;
        QTest::newRow("broken escape in a form")
            << QByteArray("POST /Home/Apply HTTP/1.1\r\nContent-Length: 6\r\n\r\nid=%zz") << 400 << false;
        // The escapes are well formed, but the bytes FF and FE cannot occur in UTF-8. The length
        // is 9 for the name and equals sign plus 6 for the escapes.
        QTest::newRow("form that is no UTF-8")
            << QByteArray("POST / HTTP/1.1\r\nContent-Length: 15\r\n\r\nusername=%FF%FE") << 400 << false;
        QTest::newRow("broken escape in a query")
            << QByteArray("GET /list-1.html?type=1&cate=%G1 HTTP/1.1\r\n\r\n") << 400 << false;
        QTest::newRow("unknown path") << QByteArray("GET /admin.php HTTP/1.1\r\n\r\n") << 404 << false;
        QTest::newRow("unknown item") << QByteArray("GET /999999999.html HTTP/1.1\r\n\r\n") << 404 << false;
        QTest::newRow("unknown thumbnail") << QByteArray("GET /thumb/1.png HTTP/1.1\r\n\r\n") << 404 << false;
        QTest::newRow("wrong method") << QByteArray("PUT / HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << 405 << false;
        QTest::newRow("apply read") << QByteArray("GET /Home/Apply HTTP/1.1\r\n\r\n") << 405 << false;
    }

    void badRequestsGet4xx()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(bool, closes);
        const RawAnswer answer = exchange(site->port(), request);
        QCOMPARE(answer.status, status);
        QVERIFY(answer.head.contains("\r\nContent-Length: " + QByteArray::number(answer.body.size())));
        QCOMPARE(answer.head.contains("\r\nConnection: close"), closes);
        QCOMPARE(site->requests().last().status, status);
        QVERIFY(RunWait::page(site->loginUrl()).contains(QStringLiteral("试用排行榜</a>")));
    }

    void slowRequestsRunOutOfTime_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<int>("status");
        // A connection that sent nothing is closed without an answer, which statusOf reports as 0.
        QTest::newRow("idle connection") << QByteArray() << 0;
        QTest::newRow("request without its end") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << 408;
        // Three of the ten announced bytes are sent, so the head is complete and the site waits
        // for the body.
        QTest::newRow("body that never comes") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc") << 408;
    }

    void slowRequestsRunOutOfTime()
    {
        QFETCH(QByteArray, sent);
        QFETCH(int, status);
        // Shortened before the client connects, so a row need not wait for the normal timeout.
        site->setIdleTimeout(100);
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        QByteArray bytes;
        connect(&socket, &QTcpSocket::readyRead, this, [&] { bytes += socket.readAll(); });
        QSignalSpy closed(&socket, &QTcpSocket::disconnected);
        socket.connectToHost(QStringLiteral("127.0.0.1"), site->port());
        QVERIFY(socket.waitForConnected(kWaitLimitMs));
        socket.write(sent);
        // The client does not close by itself here, so the disconnect must come from the site.
        QTRY_VERIFY_WITH_TIMEOUT(closed.size() == 1, kWaitLimitMs);
        QCOMPARE(statusOf(bytes), status);
        // statusOf also gives 0 for bytes that are not an HTTP answer; this check makes sure an
        // idle client received nothing at all.
        QCOMPARE(bytes.isEmpty(), status == 0);
        QTRY_COMPARE_WITH_TIMEOUT(site->openConnections(), 0, kWaitLimitMs);
    }

private:
    // Clients that send half a request and wait: 400 of them, more than the site keeps.
    std::vector<std::unique_ptr<QTcpSocket>> halfSent(int count, int* closedCount, QList<int>* statuses)
    {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < count; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->setProxy(QNetworkProxy::NoProxy);
            QTcpSocket* s = socket.get();
            // The last header has no line end, so the head stays unfinished and the site has to
            // keep waiting.
            connect(s, &QTcpSocket::connected, this, [s] { s->write("GET / HTTP/1.1\r\nHost: a\r\nX-Wait: "); });
            // Shared by two lambdas that outlive this pass of the loop.
            auto bytes = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, this, [s, bytes] { *bytes += s->readAll(); });
            // Both pointers must outlive the sockets, since destroying a socket that is still
            // connected emits disconnected too. Callers therefore declare the counters before the
            // clients.
            connect(s, &QTcpSocket::disconnected, this, [closedCount, statuses, bytes] {
                ++*closedCount;
                *statuses << statusOf(*bytes);
            });
            s->connectToHost(QStringLiteral("127.0.0.1"), site->port());
            clients.push_back(std::move(socket));
        }
        // The connections are only begun here; they go ahead once the caller waits and the event
        // loop runs.
        return clients;
    }

private slots:
    void halfSentRequestsDoNotLockTheSiteOut()
    {
        int closed = 0;
        QList<int> statuses;
        const auto clients = halfSent(400, &closed, &statuses);
        QTRY_COMPARE_WITH_TIMEOUT(site->openConnections(), SiteHttp::kMaxConnections, kWaitLimitMs);
        for (const auto& c : clients)
            QTRY_VERIFY_WITH_TIMEOUT(c->state() != QAbstractSocket::ConnectingState && c->bytesToWrite() == 0, kWaitLimitMs);
        // Well before any of them times out, a whole request is still answered.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(exchange(site->port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n").status, 200);
        QVERIFY(RunWait::page(site->loginUrl()).contains(QStringLiteral("试用排行榜</a>")));
    }

    void halfSentRequestsTimeOut()
    {
        site->setHeadTimeout(300);
        int closed = 0;
        QList<int> statuses;
        const auto clients = halfSent(400, &closed, &statuses);
        // All 400 must end, both those that timed out and those dropped earlier, with twice the
        // usual wait because there are so many.
        QTRY_COMPARE_WITH_TIMEOUT(closed, 400, kWaitLimitMs * 2);
        // Those the site kept get 408; any it dropped to make room get nothing.
        QVERIFY(statuses.count(408) >= SiteHttp::kMaxConnections / 2);
        for (int s : statuses)
            QVERIFY(s == 408 || s == 0);
        QTRY_COMPARE_WITH_TIMEOUT(site->openConnections(), 0, kWaitLimitMs);
        QCOMPARE(exchange(site->port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n").status, 200);
    }

    void noiseNeverStopsTheSite()
    {
        QRandomGenerator rng(42);
        for (int i = 0; i < 40; ++i) {
            QByteArray noise(rng.bounded(1, 3000), Qt::Uninitialized);
            for (char& c : noise)
                c = char(rng.bounded(256));
            const RawAnswer answer = exchange(site->port(), noise + "\r\n\r\n");
            QVERIFY2(answer.status >= 400 && answer.status < 500, answer.head.constData());
        }
        // The noise's connections are closed; the program's own fetch is still answered
        // (its connection stays open for the next page).
        QTRY_COMPARE_WITH_TIMEOUT(site->openConnections(), 0, kWaitLimitMs);
        QVERIFY(RunWait::page(site->loginUrl()).contains(QStringLiteral("试用排行榜</a>")));
    }
};

// QPixmap needs a GUI application object, which QTEST_MAIN creates when Qt Gui is linked. The moc
// include follows because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestSiteFaults)
#include "test_site_faults.moc"
