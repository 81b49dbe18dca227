// The local trial site, driven over real sockets with the program's own fetch operations.
#include "tests/support/testenv.h"
#include "tests/test_site_support.h"

#include "core/settings/settings.h"
#include "core/judges/applyanswer.h"
#include "core/judges/siteaddress.h"
#include "tests/support/runwait.h"
#include "core/run/trialrun.h"
#include "core/settings/settingsfile.h"
#include "core/text/textbetween.h"
#include "site/sitepages.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookieJar>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtTest>

using namespace SiteTest;

namespace {
// A fragment cut from the middle of `class="top-nickname" title=`. It matches only where the title
// attribute directly follows the class, as in the bar that topBarNamesTheLogin builds. The tests
// take its presence as proof of a live session and its absence as proof that nobody is logged in.
const QString kNickMarker = QStringLiteral("lass=\"top-nickname\" ti");
// The ranking link with its closing tag. Pages show it with or without a session, but the error
// page doesn't have it. Together with kNickMarker it separates three states: logged in (both),
// logged out (this one), broken site (neither).
const QString kRankMarker = QStringLiteral("试用排行榜</a>");
// The opening of an item's image tag, unfinished on purpose so that whatever follows in the class
// name doesn't matter. itemIds splits a list page on it, so one occurrence stands for one item.
const QString kItemSplit = QStringLiteral("<img class=\"tryimg dbd");

// The item paths of one list page, cut the way the harvest cuts them.
QStringList itemIds(const QString& html)
{
    // The first part is what precedes the first item: page head, filters and so on. split gives at
    // least one part even when the marker is missing, so removeFirst has something to remove, and
    // a page without items ends as an empty list.
    QStringList parts = html.split(kItemSplit);
    parts.removeFirst();
    QStringList ids;
    for (const QString& part : parts) {
        // From `<a href="/7.html" tar` the cut gives "7.html" and the removal leaves "7", the form
        // in which the catalogue holds ids. remove changes path in place, which is why it isn't
        // const.
        QString path = textBetween(part, QStringLiteral("<a href=\"/"), QStringLiteral("\" tar"));
        ids.append(path.remove(QStringLiteral(".html")));
    }
    return ids;
}

// Reads the second number of a pager such as `<span>1</span>/<span>18</span>`, here 18. A page
// without a pager gives 0, because toInt turns text that is no number into 0.
// emptyListingsHaveNoPager relies on this.
int pagerTotal(const QString& html)
{
    return textBetween(html, QStringLiteral("pan>/<span>"), QStringLiteral("</span></")).toInt();
}

// Keeps the order of the items, so comparing two of these lists checks the order as well as the
// membership.
QStringList idsOf(const QList<TrialSite::Item>& items)
{
    QStringList ids;
    for (const TrialSite::Item& item : items)
        ids.append(item.id);
    return ids;
}

// The number a listing is sorted by, worked out here apart from the site so that its order can be
// checked against something. The fields are text: compared as text "999" would come after "1000",
// as numbers it comes before. An empty applicant count becomes 0 and ".50" becomes 0.5. Sort kind
// 1 falls to the default, the time the item went online.
double sortKey(const TrialSite::Item& item, int sortKind)
{
    switch (sortKind) {
    case 2: return item.value.toDouble();
    case 3: return item.copies.toDouble();
    case 4: return item.applicants.toDouble();
    default: return double(item.online.toSecsSinceEpoch());
    }
}
}

// Slots ending in _data supply rows, and the slot of the same name runs once for each row with
// init and cleanup around it, so a row starts with a new site that has no logins, requests or
// applications recorded. A _data slot itself runs before init, when `site` is null, so it must
// build a TrialSite of its own if it needs accounts or items.
class TestSite : public QObject
{
    Q_OBJECT

private:
    // The site of the running test, owned here. It is null in _data slots, and a test that starts
    // the site as a separate program resets it first.
    std::unique_ptr<TrialSite> site;

private slots:
    // Runs before every test row. If listening fails here, Qt Test marks the row failed and
    // doesn't run its body, so the tests can use the site's addresses without checking again.
    void init()
    {
        site = std::make_unique<TrialSite>();
        QVERIFY(site->listen());
    }

    // Runs after a failed row too, so no site is left listening for the next one. A test that has
    // already reset the site is no problem: resetting a null pointer does nothing.
    void cleanup()
    {
        site.reset();
    }

    void listensOnLoopbackOnly()
    {
        QVERIFY(site->port() != 0);
        const QString root = QStringLiteral("http://127.0.0.1:%1/").arg(site->port());
        QCOMPARE(site->rootUrl(), root);
        QCOMPARE(site->loginUrl(), root);
        // The template is joined to a root whose own placeholders are already filled. Calling arg
        // on the joined string instead would put the port into the first free placeholder, and the
        // program needs %1 to %3 left open for direction, category and sort kind.
        QCOMPARE(site->listTemplate(), root + QStringLiteral("list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=1"));
        // Other loopback addresses of this machine find nothing listening.
        for (const QString& other : {QStringLiteral("127.0.0.2"), QStringLiteral("::1")}) {
            QTcpSocket socket;
            // With a proxy configured on the machine the socket would connect to that proxy, and
            // the test would learn nothing about the site's port.
            socket.setProxy(QNetworkProxy::NoProxy);
            // The spy has to exist before the connection starts, since it records only signals
            // sent after its creation.
            QSignalSpy failed(&socket, &QTcpSocket::errorOccurred);
            socket.connectToHost(other, site->port());
            QVERIFY2(failed.wait(kWaitLimitMs), qPrintable(other));
            QVERIFY(socket.state() != QAbstractSocket::ConnectedState);
        }
    }

    // Any address of 127.0.0.0/8 and nothing else: the site never listens beyond loopback.
    void listenStaysOnLoopback_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("listens");
        QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("127.0.0.2") << QStringLiteral("127.0.0.2") << true;
        QTest::newRow("127.1.2.3") << QStringLiteral("127.1.2.3") << true;
        QTest::newRow("every address") << QStringLiteral("0.0.0.0") << false;
        QTest::newRow("a private network's") << QStringLiteral("192.168.1.10") << false;
        // The two IPv6 rows name loopback as well, yet are expected to be refused: listen takes
        // IPv4 loopback addresses only. A test for loopback in general would let them through.
        QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << false;
        QTest::newRow("IPv4 loopback written as IPv6") << QStringLiteral("::ffff:127.0.0.1") << false;
    }
    // Uses a site of its own beside the one from init, which is already listening on 127.0.0.1.
    // Port 0 asks the system for a free port, so the two don't collide even in the row with the
    // same address.
    void listenStaysOnLoopback()
    {
        QFETCH(QString, address);
        QFETCH(bool, listens);
        TrialSite other;
        QCOMPARE(other.listen(0, QHostAddress(address)), listens);
        QCOMPARE(other.isListening(), listens);
        // A refused address leaves no port and no addresses to compare, so the row ends here.
        if (!listens)
            return;
        const QString root = QStringLiteral("http://%1:%2/").arg(address).arg(other.port());
        QCOMPARE(other.address(), QHostAddress(address));
        QCOMPARE(other.rootUrl(), root);
        QCOMPARE(other.loginUrl(), root);
        QCOMPARE(other.listTemplate(), root + QStringLiteral("list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=1"));
        QCOMPARE(other.itemUrl(QStringLiteral("7")), root + QStringLiteral("7.html"));
        QVERIFY(RunWait::page(other.loginUrl()).contains(kRankMarker));
        // Sends the bytes as they stand to the address under test. The Host header names "a",
        // which isn't the site's address, and the answer is still 200: the site doesn't choose by
        // that header.
        QCOMPARE(exchange(other.port(), "GET / HTTP/1.1\r\nHost: a\r\n\r\n", address).status, 200);
    }

    // A second site on 127.0.0.2 is another host to a client: each gets only its own cookies.
    void aSecondSiteIsAnotherHost()
    {
        TrialSite other(2);
        QVERIFY(other.listen(0, QHostAddress(QStringLiteral("127.0.0.2"))));
        const TrialSite::Account a = site->accounts().first();
        const QString id = site->catalogue().first().id;
        const QString idThere = other.catalogue().first().id;
        QNetworkAccessManager nam;
        // Keeps the name=value pair before the first semicolon and drops Path, HttpOnly and the
        // like, since the Cookie header a client sends back carries only the pair.
        auto sessionOf = [](const Reply& login) {
            return login.header("Set-Cookie").split(';').first();
        };
        const QByteArray here = sessionOf(run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password)));
        QVERIFY(here.startsWith(QByteArray(TrialSite::kSessionCookie) + '='));
        // Asked for before the login there, when the jar holds just the first site's session. The
        // empty Cookie header shows that this session isn't sent to the other address. The answer
        // also leaves a "viewed" cookie, which is looked for further down.
        QCOMPARE(run(nam, "GET", other.itemUrl(idThere)).status, 200);
        QCOMPARE(other.requests().last().cookieHeader, QByteArray());
        const QByteArray there = sessionOf(run(nam, "POST", other.loginUrl(), loginBody(a.name, a.password)));
        QVERIFY(there.startsWith(QByteArray(TrialSite::kSessionCookie) + '='));
        // If both sites gave out the same session value, the checks below for one being present
        // and the other absent could not both hold, and a mix-up could not be told from a
        // coincidence.
        QVERIFY(there != here);
        // The item page comes first so that its "viewed" cookie is in the jar. The two page
        // requests after it are then the last ones recorded, and carry whatever the jar has
        // gathered for each host.
        run(nam, "GET", site->itemUrl(id));
        run(nam, "GET", site->loginUrl());
        run(nam, "GET", other.loginUrl());
        const QByteArray sentHere = site->requests().last().cookieHeader;
        const QByteArray sentThere = other.requests().last().cookieHeader;
        QVERIFY2(sentHere.contains(here) && !sentHere.contains(there), sentHere);
        QVERIFY2(sentThere.contains(there) && !sentThere.contains(here), sentThere);
        QVERIFY(sentThere.contains("viewed=" + idThere.toLatin1()));
        QVERIFY(sentHere.contains("viewed=" + id.toLatin1()));
    }

    // One row per account with its right password, one with a body written by hand, and two that
    // must be refused. Every row gives the name and password the site should have decoded, whether
    // or not it accepts them.
    void loginSetsSessionCookie_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        // A temporary site, because `site` is still null in a _data slot. The accounts are copied
        // out of it before it goes away.
        const QList<TrialSite::Account> accounts = TrialSite().accounts();
        QVERIFY(accounts.size() >= 3);
        for (const TrialSite::Account& a : accounts)
            QTest::addRow("account %s", qPrintable(a.name))
                << loginBody(a.name, a.password) << a.name << a.password << true;
        const TrialSite::Account symbols = accounts.at(2);
        // Makes sure the third account still has the characters a form body must escape. Without
        // them the rows below would pass even with a broken decoder.
        QVERIFY(symbols.password.contains(QLatin1Char('&')) && symbols.password.contains(QLatin1Char('='))
                && symbols.password.contains(QLatin1Char('+')) && symbols.password.contains(QLatin1Char('%')));
        // Written by hand so that it doesn't depend on how loginBody encodes. "+" must become a
        // blank and %2B a plus sign. %2525 must be decoded once, to %25; decoding twice would
        // leave a lone percent sign and the password would no longer match.
        QTest::newRow("plus is a blank")
            << QByteArray("username=symbols&password=k%26y%3D1%2B1%2525+ok&type=1") << symbols.name << symbols.password
            << true;
        QTest::newRow("wrong password") << loginBody(accounts.first().name, QStringLiteral("demo124"))
                                        << accounts.first().name << QStringLiteral("demo124") << false;
        // Name and password are right, but without the form's type field the login is refused all
        // the same.
        QTest::newRow("type missing") << QByteArray("username=demo&password=demo123") << QStringLiteral("demo")
                                      << QStringLiteral("demo123") << false;
    }

    // Looks at the login page three times: before the login, after it with the same manager and so
    // the same cookies, and once more through RunWait::page, which doesn't have this manager's
    // session. The login itself is checked on both sides, in the answer and in the site's record.
    void loginSetsSessionCookie()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(bool, accepted);

        QNetworkAccessManager nam;
        const Reply before = run(nam, "GET", site->loginUrl());
        QVERIFY(before.body.contains(kRankMarker.toUtf8()));
        QVERIFY(!before.body.contains(kNickMarker.toUtf8()));

        const Reply login = run(nam, "POST", site->loginUrl(), body);
        // A refused login is answered with 200 too. What tells it from an accepted one is the
        // cookie and the record, so the status alone must not be read as success.
        QCOMPARE(login.status, 200);
        QCOMPARE(site->logins().size(), 1);
        const TrialSite::Login record = site->logins().first();
        QCOMPARE(record.username, username);
        QCOMPARE(record.password, password);
        QCOMPARE(record.rawBody, body);
        QCOMPARE(record.contentLength, body.size());
        QCOMPARE(record.accepted, accepted);

        const QByteArray setCookie = login.header("Set-Cookie");
        // Comparing with `accepted` covers both directions: the session cookie has to be there for
        // a good login and must be missing for a bad one.
        QCOMPARE(setCookie.startsWith(QByteArray(TrialSite::kSessionCookie) + '='), accepted);
        if (accepted) {
            QVERIFY(setCookie.contains("HttpOnly"));
            QVERIFY(setCookie.contains("Path=/"));
        }

        // With the cookie both logged-in markers show; without it only the ranking link.
        const Reply after = run(nam, "GET", site->loginUrl());
        QCOMPARE(after.body.contains(kNickMarker.toUtf8()), accepted);
        QVERIFY(after.body.contains(kRankMarker.toUtf8()));
        const QString anonymous = RunWait::page(site->loginUrl());
        QVERIFY(!anonymous.contains(kNickMarker));
        QVERIFY(anonymous.contains(kRankMarker));
    }

    // The page has to look like a real login page: of some size, with the form fields a client
    // fills in, and with a script that sets a cookie. That cookie exists only where the script is
    // run, so a client that merely fetches the page doesn't get it from a header.
    void loginPageIsAFormPageWithScriptCookie()
    {
        const QString page = RunWait::page(site->loginUrl());
        QVERIFY(page.size() > 4000);
        for (const char* part : {"<form id=\"loginForm\"", "method=\"post\"", "name=\"username\"", "name=\"password\"",
                                 "name=\"type\" value=\"1\"", "document.cookie = \"js_seen=1; path=/\"",
                                 "href=\"/css/site.css\"", "src=\"/js/site.js\""})
            QVERIFY2(page.contains(QLatin1String(part)), part);
        QNetworkAccessManager nam;
        // The style sheet and the script the page links to, and the ranking page, have to be
        // answered as well, or a browser showing the page would run into errors.
        for (const char* path : {"css/site.css", "js/site.js", "rank.html"})
            QCOMPARE(run(nam, "GET", site->rootUrl() + QLatin1String(path)).status, 200);
    }

    // The top bar shows the nickname and names the login in its title, as the real site does.
    void topBarNamesTheLogin_data()
    {
        QTest::addColumn<int>("account");
        // Rows carry an index instead of the account itself, so the test looks it up in its own
        // site. Both sites are built with the default seed.
        const QList<TrialSite::Account> accounts = TrialSite().accounts();
        for (int i = 0; i < accounts.size(); ++i)
            QTest::addRow("%s", qPrintable(accounts.at(i).name)) << i;
    }
    void topBarNamesTheLogin()
    {
        QFETCH(int, account);
        const TrialSite::Account a = site->accounts().at(account);
        // With equal names a page that swapped the title and the visible text would still pass.
        QVERIFY(a.name != a.nickname);
        QNetworkAccessManager nam;
        run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
        // The two-argument form of arg fills both places in one pass, so a percent sign followed
        // by a digit in a name isn't taken for a placeholder. The names are escaped because the
        // page holds them as HTML.
        const QString bar = QStringLiteral("欢迎您，<span class=\"top-nickname\" title=\"%1\">%2</span>")
                                .arg(a.name.toHtmlEscaped(), a.nickname.toHtmlEscaped());
        // The bar is expected on the four kinds of page a logged-in user meets: start page, list,
        // item and ranking.
        for (const QString& url : {site->loginUrl(), site->listUrl(0, 1, 1, 1), site->itemUrl(site->catalogue().first().id),
                                   site->rootUrl() + QStringLiteral("rank.html")}) {
            const QString page = QString::fromUtf8(run(nam, "GET", url).body);
            QVERIFY2(page.contains(bar), qPrintable(url));
            QVERIFY(page.contains(kNickMarker));
        }
    }

    // While the mode is on, right credentials bring no cookie and the page has neither marker,
    // which is how a client tells a broken site from a session that is merely gone. Switching the
    // mode off brings the usual page back without a restart.
    void errorPageMode()
    {
        site->setErrorPageMode(true);
        QNetworkAccessManager nam;
        const TrialSite::Account a = site->accounts().first();
        const Reply login = run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
        QVERIFY(login.header("Set-Cookie").isEmpty());
        const QString page = RunWait::page(site->loginUrl());
        QVERIFY(page.contains(QStringLiteral("程序出错了")));
        QVERIFY(!page.contains(kNickMarker));
        QVERIFY(!page.contains(kRankMarker));
        site->setErrorPageMode(false);
        QVERIFY(RunWait::page(site->loginUrl()).contains(kRankMarker));
    }

    // Eight rows cover each sort kind in both directions over the whole catalogue; three more
    // narrow it to a category with smaller pages. Category 0 stands for all items, direction 1 for
    // descending and 2 for ascending. One item a page is the extreme case for the pager.
    void listPagesWalkTheListedOrder_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("sortKind");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("perPage");
        for (int sortKind = 1; sortKind <= 4; ++sortKind)
            for (int direction = 1; direction <= 2; ++direction)
                QTest::addRow("all, sort %d, direction %d", sortKind, direction) << 0 << sortKind << direction << 40;
        QTest::newRow("phones, price ascending") << 2 << 2 << 2 << 20;
        QTest::newRow("outdoor, popularity descending") << 8 << 4 << 1 << 7;
        QTest::newRow("home, copies descending, one a page") << 10 << 3 << 1 << 1;
    }

    // Works in two stages. First the site's own listing is checked against sortKey and the
    // category, then the pages are fetched one by one and joined. If the joined ids equal the
    // checked listing, nothing was lost, doubled or moved at a page break.
    void listPagesWalkTheListedOrder()
    {
        QFETCH(int, category);
        QFETCH(int, sortKind);
        QFETCH(int, direction);
        QFETCH(int, perPage);
        site->setItemsPerPage(perPage);

        const QList<TrialSite::Item> expected = site->listed(category, sortKind, direction);
        // An empty listing would pass the loops below without checking anything.
        QVERIFY(!expected.isEmpty());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QVERIFY(category == 0 || expected[i].category == category);
            if (i > 0) {
                const double previous = sortKey(expected[i - 1], sortKind);
                const double current = sortKey(expected[i], sortKind);
                // Equal neighbours are allowed, since many items can share a price or a count.
                // What order ties take isn't fixed here, only that the pages follow the same order
                // as the listing.
                QVERIFY(direction == 1 ? previous >= current : previous <= current);
            }
        }
        if (category != 0) {
            qsizetype inCategory = 0;
            for (const TrialSite::Item& item : site->catalogue())
                inCategory += item.category == category;
            // The loop above shows that nothing foreign is in the listing; this count shows that
            // nothing of the category is missing from it.
            QCOMPARE(expected.size(), inCategory);
        }

        const QString filled = fillTemplate(site->listTemplate(), direction, category, sortKind);
        const QString first = RunWait::page(pageAddress(filled, 1));
        const int pages = pagerTotal(first);
        // Division rounded up: 360 items at 40 a page give (360 + 39) / 40 = 9 pages, and 41 items
        // at 20 would give 60 / 20 = 3, the last one holding a single item.
        QCOMPARE(pages, int((expected.size() + perPage - 1) / perPage));
        QCOMPARE(pages, site->pageCount(category));
        // Pages with few items are naturally shorter, so the size is asked for only from 20 items
        // up.
        if (perPage >= 20)
            QVERIFY2(first.toUtf8().size() > 15000, "a list page is a realistic page, not only markers");

        QStringList walked;
        for (int page = 1; page <= pages; ++page) {
            const QString html = RunWait::page(pageAddress(filled, page));
            // The first number of the pager, the page the site believes it is showing. Checking it
            // catches a site that returns the right total with the wrong page.
            const QString shown = textBetween(html, QStringLiteral("<div class=\"mini-pager\"><span>"),
                                                             QStringLiteral("</span>/"));
            QCOMPARE(shown.toInt(), page);
            QCOMPARE(pagerTotal(html), pages);
            walked += itemIds(html);
        }
        QCOMPARE(walked, idsOf(expected));
    }

    // Three rows have no pager, which reads as 0. The last differs: 360 items at the default 20 a
    // page make 18 pages, so page 19 holds no items but its pager still says 18.
    void emptyListingsHaveNoPager_data()
    {
        QTest::addColumn<int>("itemCount");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("pagerTotal");
        QTest::newRow("no items at all") << 0 << QStringLiteral("order=1&cate=&sort=1&pg=1") << 0;
        QTest::newRow("unknown category") << 360 << QStringLiteral("order=1&cate=11&sort=1&pg=1") << 0;
        QTest::newRow("category not a number") << 360 << QStringLiteral("order=1&cate=x&sort=1&pg=1") << 0;
        QTest::newRow("page past the end") << 360 << QStringLiteral("order=1&cate=&sort=1&pg=19") << 18;
    }

    void emptyListingsHaveNoPager()
    {
        QFETCH(int, itemCount);
        QFETCH(QString, query);
        QFETCH(int, pagerTotal);
        site->setItemCount(itemCount);
        const QString html = RunWait::page(site->rootUrl() + QStringLiteral("list-1.html?type=1&") + query);
        // The closing tag shows that the page arrived to its end. Without this a page cut short
        // would look just like an empty listing.
        QVERIFY(html.contains(QStringLiteral("</html>")));
        // The fetched column is called pagerTotal as well and hides the helper inside this slot.
        // The leading :: reaches the helper at file scope.
        QCOMPARE(::pagerTotal(html), pagerTotal);
        QVERIFY(itemIds(html).isEmpty());
    }

    // The first twelve items get a row each with their names in the row title. After them come 12,
    // the first one past the landmarks, one from the middle, and 359, the last of the default 360.
    void itemPageMarkers_data()
    {
        QTest::addColumn<int>("index");
        const TrialSite sample;
        for (int i = 0; i < 12; ++i)
            QTest::addRow("landmark %d %s", i, qPrintable(sample.catalogue().at(i).name)) << i;
        for (int i : {12, 100, 359})
            QTest::addRow("drawn item %d", i) << i;
    }

    // Cuts the page with short start and end markers, as a harvesting program would, and compares
    // each piece with the catalogue. A change to the page markup that moves any of these markers
    // shows here.
    void itemPageMarkers()
    {
        QFETCH(int, index);
        const TrialSite::Item item = site->catalogue().at(index);
        const QString html = RunWait::page(site->itemUrl(item.id));
        QVERIFY(html.toUtf8().size() > 15000);
        auto cut = [&html](const char* start, const char* end) {
            return textBetween(html, QString::fromUtf8(start), QString::fromUtf8(end));
        };
        QCOMPARE(cut("h2 title=\"", "\">"), item.name);
        QCOMPARE(cut("\"bdPic\": \"", "\","), site->thumbnailUrl(item.id));
        QCOMPARE(cut("商品价值：<strong>", "</strong>"), item.value);
        // Some items are made without the refund marker on purpose. The cut then comes back empty,
        // and the reader has to cope with that instead of finding the item's real refund.
        QCOMPARE(cut("返还金额：<strong>", "</strong>"), item.missingMarker ? QString() : item.refund);
        QCOMPARE(cut("ng class=\"af\">", "</strong>"), item.copies);
        QCOMPARE(cut("已关注，<em>", "</em"), item.applicants);
        QCOMPARE(cut("bdUrl\": \"", "\","), site->itemUrl(item.id));

        // The picture is fetched from the address found in the page and not from the one the site
        // object reports, so the address must work as printed.
        const QPixmap thumb = RunWait::picture(cut("\"bdPic\": \"", "\","));
        QCOMPARE(thumb.size(), QSize(TrialSite::kThumbnailSize, TrialSite::kThumbnailSize));
        // Images compare equal only in the same pixel format, and a pixmap takes the platform's.
        // Both sides are therefore brought to one format before the comparison.
        QCOMPARE(thumb.toImage().convertToFormat(QImage::Format_RGB32),
                 QImage::fromData(site->thumbnailPng(item.id)).convertToFormat(QImage::Format_RGB32));
    }

    // The catalogue is drawn from a seed, so tests may refer to items by index and find the same
    // ones on each run. The second half checks that the awkward values other code must handle
    // really occur in it; without them tests over the catalogue would pass without meeting the
    // hard cases.
    void catalogueIsSeededAndCoversTheFilters()
    {
        const QList<TrialSite::Item>& items = site->catalogue();
        QCOMPARE(items.size(), TrialSite::kDefaultItemCount);
        TrialSite same(1);
        TrialSite other(2);
        QCOMPARE(idsOf(same.catalogue()), idsOf(items));
        QVERIFY(idsOf(other.catalogue()) != idsOf(items));
        same.setItemCount(50);
        // A smaller count gives the beginning of the same catalogue and not a new draw, so index 3
        // means the same item whether a test asks for 50 items or 360.
        QCOMPARE(idsOf(same.catalogue()), idsOf(items).mid(0, 50));

        QSet<QString> ids;
        QSet<int> categories;
        QSet<QString> values, copies, applicants;
        int missing = 0;
        bool phone = false, accessory = false, mixedCase = false;
        for (const TrialSite::Item& item : items) {
            ids.insert(item.id);
            categories.insert(item.category);
            values.insert(item.value);
            copies.insert(item.copies);
            applicants.insert(item.applicants);
            missing += item.missingMarker;
            phone |= item.name.contains(QStringLiteral("手机"));
            accessory |= item.name.contains(QStringLiteral("配件"));
            mixedCase |= item.name.contains(QRegularExpression(QStringLiteral("[a-z][A-Z]|[A-Z][a-z]")));
        }
        // A set drops duplicates, so equal sizes mean that no id occurs twice. The tests use ids
        // as keys, for item pages and for applications.
        QCOMPARE(ids.size(), items.size());
        QCOMPARE(categories, QSet<int>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        // Prices come in uneven forms: zero, a whole number without decimals, a fraction without
        // its leading zero. Code that reads them has to parse numbers and can't count on a fixed
        // layout.
        for (const char* v : {"128.00", "0.00", "10000", ".50", "59.90"})
            QVERIFY2(values.contains(QLatin1String(v)), v);
        // Values just below, at and just above 20, and at and just above 1000, so a comparison
        // that is off by one shows up.
        for (const char* c : {"19", "20", "21", "1000", "1001"})
            QVERIFY2(copies.contains(QLatin1String(c)), c);
        // The empty text stands for an item that gives no applicant count; code must not assume a
        // number there.
        for (const char* a : {"", "999", "1000", "1001"})
            QVERIFY2(applicants.contains(QLatin1String(a)), a);
        QVERIFY(missing > 0);
        QVERIFY(phone && accessory && mixedCase);
    }

    // The rows mix what can go wrong on the way into a form body: Chinese text, the characters & =
    // + and %, a blank, and an account name or Taobao name that needs escaping too.
    void applicationIsRecordedExactly_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("default phrase") << 0 << QStringLiteral("在线等哦");
        QTest::newRow("form characters") << 0 << QStringLiteral("a&b=c+d%20e 好");
        QTest::newRow("Chinese account") << 1 << QStringLiteral("谢谢商家");
        QTest::newRow("taobao name with form characters") << 2 << QStringLiteral("求中");
    }

    // Follows one application from the bytes sent to the record kept. The decoded fields are
    // compared with what was meant, and rawBody with the body as sent, so an encoding error can be
    // placed on one side or the other.
    void applicationIsRecordedExactly()
    {
        QFETCH(int, account);
        QFETCH(QString, phrase);
        const TrialSite::Account a = site->accounts().at(account);
        const QString id = site->catalogue().at(3).id;
        QNetworkAccessManager nam;
        // The application is accepted only within a session, so the test stops here if the login
        // gave no cookie.
        QVERIFY(run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password)).header("Set-Cookie").size() > 0);

        const QByteArray body = applyBody(id, phrase, a.taobao);
        QSignalSpy received(site.get(), &TrialSite::applicationReceived);
        const Reply answer = run(nam, "POST", site->rootUrl() + QStringLiteral("Home/Apply"), body);
        QCOMPARE(received.size(), 1);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body, QByteArray("{\"Result\":true,\"Message\":\"申请成功\"}"));

        const TrialSite::Application record = site->applications().first();
        QCOMPARE(record.applyType, QStringLiteral("0"));
        QCOMPARE(record.id, id);
        QCOMPARE(record.leaveMessage, phrase);
        // The name travels inside double quotes as part of the field's value, and the site records
        // it with them. Comparing with the bare name would fail.
        QCOMPARE(record.taobao, QLatin1Char('"') + a.taobao + QLatin1Char('"'));
        QCOMPARE(record.rawBody, body);
        QCOMPARE(record.contentLength, body.size());
        QCOMPARE(record.contentType, QByteArray("application/x-www-form-urlencoded; charset=UTF-8"));
        QCOMPARE(record.account, a.name);
        QVERIFY(record.cookieHeader.contains(QByteArray(TrialSite::kSessionCookie) + '='));
        QVERIFY(record.accepted);
        if (phrase == QStringLiteral("在线等哦")) {
            // Four characters of three bytes, each byte written as three characters.
            const qsizetype from = body.indexOf("leaveMessage=") + 13;
            QCOMPARE(body.indexOf("&taobao=") - from, 36);
        }
    }

    // Goes through the answers in the order a client could meet them, without a login, accepted,
    // repeated and for an item that doesn't exist, then applies from a second account. The order
    // matters: the repeat is a repeat only because the same item was accepted just before.
    void applicationAnswers()
    {
        const TrialSite::Account a = site->accounts().first();
        const QString apply = site->rootUrl() + QStringLiteral("Home/Apply");
        const QString id = site->catalogue().first().id;
        QNetworkAccessManager nam;
        auto answer = [&](const QString& itemId) {
            const QJsonObject o = QJsonDocument::fromJson(run(nam, "POST", apply, applyBody(itemId, QStringLiteral("x"), a.taobao)).body).object();
            return qMakePair(o.value(QStringLiteral("Result")).toBool(), o.value(QStringLiteral("Message")).toString());
        };

        // Refused for lack of a session, this application doesn't count as made. The same item is
        // accepted on the next try, after the login.
        QCOMPARE(answer(id), qMakePair(false, QStringLiteral("请先登录")));
        run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
        QCOMPARE(answer(id), qMakePair(true, QStringLiteral("申请成功")));
        const auto repeat = answer(id);
        QCOMPARE(repeat.first, false);
        QVERIFY(repeat.second.contains(QStringLiteral("已申请过")));
        QCOMPARE(answer(QStringLiteral("1")), qMakePair(false, QStringLiteral("商品不存在")));

        // Another account may still apply for the same item.
        QNetworkAccessManager second;
        const TrialSite::Account b = site->accounts().at(1);
        run(second, "POST", site->loginUrl(), loginBody(b.name, b.password));
        const QJsonObject o = QJsonDocument::fromJson(
            run(second, "POST", apply, applyBody(id, QStringLiteral("y"), b.taobao)).body).object();
        QCOMPARE(o.value(QStringLiteral("Result")).toBool(), true);

        const QList<TrialSite::Application> records = site->applications();
        // Refused applications are recorded too: one without a session, one accepted, one repeat,
        // one unknown item and one of the second account. The first record has no account, because
        // nobody was logged in.
        QCOMPARE(records.size(), 5);
        QCOMPARE(records[0].account, QString());
        QCOMPARE(records[1].account, a.name);
        QCOMPARE(records[4].account, b.name);
    }

    // After two applications the session ends on the site while the client still holds its cookie.
    // Three different items are used, so the third refusal can only come from the session and not
    // from a repeat.
    void sessionExpiresAfterApplications()
    {
        site->setSessionExpiresAfter(2);
        const TrialSite::Account a = site->accounts().first();
        QNetworkAccessManager nam;
        run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
        const QString apply = site->rootUrl() + QStringLiteral("Home/Apply");
        QStringList messages;
        for (int i = 0; i < 3; ++i)
            messages << QJsonDocument::fromJson(
                            run(nam, "POST", apply, applyBody(site->catalogue().at(i).id, QStringLiteral("x"), a.taobao)).body)
                            .object()
                            .value(QStringLiteral("Message"))
                            .toString();
        QCOMPARE(messages, QStringList({QStringLiteral("申请成功"), QStringLiteral("申请成功"), QStringLiteral("请先登录")}));
        QVERIFY(!run(nam, "GET", site->loginUrl()).body.contains(kNickMarker.toUtf8()));
    }

    // Enumerators are stored as int because the columns are plain types; the test turns them back.
    // The custom messages stand for sites that word the refusal in another way, and the addresses
    // with a query for sites that remember where the user wanted to go.
    void answersWithoutASession_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");   // empty: the site's own
        QTest::addColumn<QString>("address");   // empty: "/"
        QTest::addColumn<int>("status");
        const QString returnUrl = QStringLiteral("/?ReturnUrl=%2FHome%2FApply");
        QTest::newRow("JSON") << int(TrialSite::NotLoggedIn::Json) << "" << "" << 200;
        QTest::newRow("JSON, misspelt") << int(TrialSite::NotLoggedIn::Json) << "请先登陆" << "" << 200;
        QTest::newRow("JSON in English") << int(TrialSite::NotLoggedIn::Json) << "Please log in first" << "" << 200;
        QTest::newRow("login page") << int(TrialSite::NotLoggedIn::LoginPage) << "" << "" << 200;
        QTest::newRow("login page, form with a query") << int(TrialSite::NotLoggedIn::LoginPage) << "" << returnUrl << 200;
        QTest::newRow("redirect") << int(TrialSite::NotLoggedIn::Redirect) << "" << "" << 302;
        QTest::newRow("redirect with a query") << int(TrialSite::NotLoggedIn::Redirect) << "" << returnUrl << 302;
        QTest::newRow("401") << int(TrialSite::NotLoggedIn::Status) << "" << "" << 401;
    }
    // Puts the site into one way of refusing, applies without logging in, and hands the answer to
    // the program's own judge. However the site says it, the verdict must be that the session may
    // be gone.
    void answersWithoutASession()
    {
        QFETCH(int, answer);
        QFETCH(QString, message);
        QFETCH(QString, address);
        QFETCH(int, status);
        site->setNotLoggedInAnswer(TrialSite::NotLoggedIn(answer));
        if (!message.isEmpty())
            site->setNotLoggedInMessage(message);
        site->setNotLoggedInAddress(address);
        site->setNotLoggedInStatus(status);
        const QString said = message.isEmpty() ? QStringLiteral("请先登录") : message;
        QNetworkAccessManager nam;
        const Reply r = run(nam, "POST", site->rootUrl() + QStringLiteral("Home/Apply"),
                            applyBody(site->catalogue().first().id, QStringLiteral("x"), QStringLiteral("t")));
        QCOMPARE(r.status, status);
        // Built by hand from the raw reply to look as it would after a complete fetch. The judge
        // needs the status, the text, the address asked and, for a redirect, the target.
        SiteAnswer a;
        a.transport = SiteAnswer::Transport::Whole;
        a.body = r.body;
        a.text = QString::fromUtf8(r.body);
        a.httpStatus = r.status;
        a.url = QUrl(site->rootUrl() + QStringLiteral("Home/Apply"));
        // A Location may be relative: "/" is resolved against the address of the application and
        // becomes the site's root. Without this the judge would have no full address to compare
        // with the login address.
        if (!r.header("Location").isEmpty())
            a.redirect = a.url.resolved(QUrl(QString::fromUtf8(r.header("Location"))));
        // The run asks the site's own page whether the session is gone.
        QCOMPARE(ApplyAnswer::judge(a, site->loginUrl(), RunChoices().refusalWords).kind, ApplicationVerdict::Kind::MayBeLoggedOut);
        if (answer == int(TrialSite::NotLoggedIn::Json))
            QCOMPARE(r.body, (QStringLiteral("{\"Result\":false,\"Message\":\"%1\"}").arg(said).toUtf8()));
        if (answer == int(TrialSite::NotLoggedIn::LoginPage))
            QVERIFY(SiteAddress::holdsLoginForm(a.text, site->loginUrl()) && a.text.contains(said));
        // An empty address setting means "/". Any other is passed on as it is, with its percent
        // escapes untouched.
        if (answer == int(TrialSite::NotLoggedIn::Redirect))
            QCOMPARE(r.header("Location"), (address.isEmpty() ? QByteArray("/") : address.toUtf8()));
        // The refusal is recorded with the site's message even where the client saw no message at
        // all, as with a redirect or a bare status.
        QCOMPARE(site->applications().size(), 1);
        QCOMPARE(site->applications().first().message, said);
        QVERIFY(site->applications().first().account.isEmpty());
        QVERIFY(!site->applications().first().accepted);
    }

    // Item pages behind the login: without a live session a 302 to the login address with
    // the page as return address; with one the page as usual.
    void itemPagesNeedLogin_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("address");    // the not-logged-in address; empty: "/"
        QTest::addColumn<QString>("location");   // %1: the item's id; empty: the page itself
        QTest::newRow("no cookie") << "none" << "" << "/?ReturnUrl=%2F%1.html";
        QTest::newRow("sessions ended") << "ended" << "" << "/?ReturnUrl=%2F%1.html";
        QTest::newRow("session expired after its applications") << "expired" << "" << "/?ReturnUrl=%2F%1.html";
        // The login address already has a query, so the return address has to be added with "&".
        // In the other rows it starts the query with "?".
        QTest::newRow("login address with a query")
            << "none" << "/Account/Login?from=item" << "/Account/Login?from=item&ReturnUrl=%2F%1.html";
        QTest::newRow("live session") << "live" << "" << "";
    }
    // Brings the client into one of four states and asks for the same item page. Three of them
    // must end in the redirect, and in two of these the client still sends a cookie that the site
    // no longer accepts.
    void itemPagesNeedLogin()
    {
        QFETCH(QString, session);
        QFETCH(QString, address);
        QFETCH(QString, location);
        site->setItemPagesNeedLogin(true);
        site->setNotLoggedInAddress(address);
        const TrialSite::Account a = site->accounts().first();
        const QString id = site->catalogue().at(5).id;
        QNetworkAccessManager nam;
        if (session != QLatin1String("none"))
            QVERIFY(run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password)).header("Set-Cookie").contains(TrialSite::kSessionCookie));
        if (session == QLatin1String("ended"))
            site->endSessions();
        if (session == QLatin1String("expired")) {
            // Set after the login, so the one accepted application below uses up the session. The
            // check on the record matters: had the application been refused, the session would
            // still be alive and the row would test nothing.
            site->setSessionExpiresAfter(1);
            run(nam, "POST", site->rootUrl() + QStringLiteral("Home/Apply"), applyBody(site->catalogue().first().id, QStringLiteral("x"), a.taobao));
            QVERIFY(site->applications().last().accepted);
        }
        const Reply r = run(nam, "GET", site->itemUrl(id));
        // The redirect isn't followed, so the last request recorded is the item page itself and
        // not the login address.
        QCOMPARE(site->requests().last().path, QLatin1Char('/') + id + QStringLiteral(".html"));
        if (location.isEmpty()) {
            QCOMPARE(r.status, 200);
            QVERIFY(r.body.contains("h2 title=\""));
            QVERIFY(r.body.contains(kNickMarker.toUtf8()));
            return;
        }
        // "%2F%1.html" looks as if it had two placeholders, but a single arg fills only the lowest
        // number, %1. The "%2" of the escape stays, and id 100 gives "%2F100.html". A second arg
        // would destroy the escape.
        const QByteArray to = location.arg(id).toUtf8();
        QCOMPARE(r.status, 302);
        QCOMPARE(r.header("Location"), to);
        // The short body repeats the target as HTML, where "&" is written as "&amp;". Hence the
        // escaping before the search.
        QVERIFY(r.body.contains(QString::fromUtf8(to).toHtmlEscaped().toUtf8()));
        QVERIFY(r.body.size() < 1000);
        QVERIFY(!r.body.contains("h2 title=\""));
        // A page that was not shown must not count as viewed, so the redirect doesn't set that
        // cookie.
        QVERIFY(!r.header("Set-Cookie").contains("viewed="));
    }

    // The login page answered to an application without a session, grown past 8 KB with its
    // login form still in its first 4 KB; the login address itself stays as it was.
    void notLoggedInLoginPageGrows_data()
    {
        QTest::addColumn<qint64>("bytes");
        // 0 leaves the page at its usual size. 9000 is just past the 8192 bytes the program reads
        // of an answer, and 40000 is far past it.
        QTest::newRow("usual size") << qint64(0);
        QTest::newRow("past 8 KB") << qint64(9000);
        QTest::newRow("40 KB") << qint64(40000);
    }
    // A client that stops reading after 8 KB must still recognise the login page. So the filling
    // has to go behind the form, and the test checks both where the form ends and what is left
    // after the cut.
    void notLoggedInLoginPageGrows()
    {
        QFETCH(qint64, bytes);
        site->setNotLoggedInAnswer(TrialSite::NotLoggedIn::LoginPage);
        site->setNotLoggedInAddress(QStringLiteral("/?ReturnUrl=%2FHome%2FApply"));
        site->setNotLoggedInPageBytes(bytes);
        QNetworkAccessManager nam;
        const Reply r = run(nam, "POST", site->rootUrl() + QStringLiteral("Home/Apply"),
                            applyBody(site->catalogue().first().id, QStringLiteral("x"), QStringLiteral("t")));
        QCOMPARE(r.status, 200);
        QVERIFY2(r.body.size() >= bytes, QByteArray::number(r.body.size()));
        // The upper bound keeps the filling near what was asked: for 9000 the page must stay below
        // 9000 + 1024 = 10024 bytes, and for 0 below 8192 + 1024 = 9216.
        QVERIFY2(r.body.size() < qMax<qint64>(bytes, 8192) + 1024, QByteArray::number(r.body.size()));
        QCOMPARE(r.body.contains("long-footer"), bytes > 8192);
        const qsizetype form = r.body.indexOf("<form id=\"loginForm\"");
        const qsizetype formEnd = r.body.indexOf("</form>", form);
        QVERIFY(form > 0);
        // formEnd is where the closing tag begins; the 7 added are the length of "</form>", so the
        // whole form must fit into the first 4096 bytes.
        QVERIFY2(formEnd + 7 <= 4096, QByteArray::number(formEnd));
        QVERIFY(r.body.endsWith("</body>\n</html>\n"));
        // Past the application's 8 KB cap, the first bytes still show the login form.
        SiteAnswer answer;
        answer.transport = bytes > 8192 ? SiteAnswer::Transport::OverCap : SiteAnswer::Transport::Whole;
        // Does by hand what the cap does to a long answer. For the usual size, left returns the
        // page unchanged.
        answer.body = r.body.left(8192);
        answer.text = QString::fromUtf8(answer.body);
        answer.httpStatus = r.status;
        QVERIFY(SiteAddress::holdsLoginForm(answer.text, site->loginUrl()));
        QCOMPARE(ApplyAnswer::judge(answer, site->loginUrl(), RunChoices().refusalWords).kind, ApplicationVerdict::Kind::MayBeLoggedOut);
        QVERIFY(answer.text.contains(QStringLiteral("请先登录")));
        QVERIFY(!run(nam, "GET", site->loginUrl()).body.contains("long-footer"));
    }

    // The limit counts accepted logins on the site as a whole: the loop takes a new manager for
    // each, so three separate clients share a limit of two. The refused third one is still
    // recorded.
    void loginLimit()
    {
        site->setLoginLimit(2);
        const TrialSite::Account a = site->accounts().first();
        QList<bool> cookies;
        for (int i = 0; i < 3; ++i) {
            QNetworkAccessManager nam;
            const Reply r = run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
            cookies << r.header("Set-Cookie").contains(TrialSite::kSessionCookie);
            if (i == 2)
                QVERIFY(QString::fromUtf8(r.body).contains(QStringLiteral("登录次数过多，请稍后再试")));
        }
        QCOMPARE(cookies, (QList<bool>{true, true, false}));
        QCOMPARE(site->logins().size(), 3);
        QVERIFY(!site->logins().last().accepted);
        // A wrong password does not use up the limit.
        TrialSite fresh;
        // With a limit of one, the right login succeeds only if the wrong password before it was
        // not counted.
        fresh.setLoginLimit(1);
        QVERIFY(fresh.listen());
        QNetworkAccessManager nam;
        run(nam, "POST", fresh.loginUrl(), loginBody(a.name, QStringLiteral("wrong")));
        run(nam, "POST", fresh.loginUrl(), loginBody(a.name, a.password));
        QCOMPARE(fresh.logins().size(), 2);
        QVERIFY(fresh.logins().last().accepted);
    }

    // The step a site puts between the login form and the session: only a right answer on
    // the verification page starts it, and the login address shows that page meanwhile.
    void verificationBeforeTheSession_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("from");
        QTest::newRow("code, every login") << int(TrialSite::VerifyStep::Code) << 1;
        QTest::newRow("slider, every login") << int(TrialSite::VerifyStep::Slider) << 1;
        QTest::newRow("code from the third login") << int(TrialSite::VerifyStep::Code) << 3;
    }
    // Walks through the step in full: the login that triggers it, the page shown meanwhile, a
    // wrong answer, a right one, and an answer from a stranger. `slider` switches the checks that
    // differ between the two kinds.
    void verificationBeforeTheSession()
    {
        QFETCH(int, step);
        QFETCH(int, from);
        const bool slider = step == int(TrialSite::VerifyStep::Slider);
        site->setVerification(TrialSite::VerifyStep(step), from);
        const TrialSite::Account a = site->accounts().first();
        // A wrong password never reaches the step, nor counts as a login.
        QNetworkAccessManager wrong;
        QVERIFY(!QString::fromUtf8(run(wrong, "POST", site->loginUrl(), loginBody(a.name, QStringLiteral("x"))).body).contains(QStringLiteral("安全验证")));
        // Uses up the logins that still pass without the step. With `from` at 3 the loop runs
        // twice and the next login is the third, the first to be asked. With 1 it doesn't run at
        // all.
        for (int login = 1; login < from; ++login) {
            QNetworkAccessManager nam;
            const Reply r = run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
            QVERIFY(r.header("Set-Cookie").startsWith(QByteArray(TrialSite::kSessionCookie) + '='));
        }
        QNetworkAccessManager nam;
        const Reply asked = run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
        QCOMPARE(asked.status, 200);
        // The waiting login gets a cookie of another name. It ties the later answer to this client
        // but isn't a session.
        QVERIFY(asked.header("Set-Cookie").startsWith(QByteArray(TrialSite::kVerifyCookie) + '='));
        const QString page = QString::fromUtf8(asked.body);
        QVERIFY(page.contains(QStringLiteral("安全验证")));
        QVERIFY(page.contains(QStringLiteral("action=\"/verify\"")));
        QVERIFY(!page.contains(kNickMarker));
        QVERIFY(!page.contains(QStringLiteral("type=\"password\"")));
        QCOMPARE(page.contains(QStringLiteral("name=\"code\"")), !slider);
        QCOMPARE(page.contains(QStringLiteral("name=\"slider\" value=\"done\"")), slider);
        QVERIFY(site->logins().last().verificationAsked);
        QVERIFY(!site->logins().last().accepted);
        // A code is drawn for the slider step too, but the page shows it only when the code is
        // what the user has to type.
        const QString code = site->pendingCode();
        QCOMPARE(code.size(), 4);
        QCOMPARE(page.contains(QStringLiteral("<span id=\"verifyCode\" class=\"verify-code\">%1</span>").arg(code)), !slider);

        // The login address shows the same step to the waiting login, and nobody is logged in.
        const QString again = QString::fromUtf8(run(nam, "GET", site->loginUrl()).body);
        QVERIFY(again.contains(QStringLiteral("安全验证")));
        QVERIFY(!again.contains(kNickMarker));
        QCOMPARE(run(nam, "GET", site->rootUrl() + QStringLiteral("verify.png")).header("Content-Type"), QByteArray("image/png"));
        const QString apply = QString::fromUtf8(run(nam, "POST", site->rootUrl() + QStringLiteral("Home/Apply"),
                                                    applyBody(site->catalogue().first().id, QStringLiteral("x"), a.taobao)).body);
        QVERIFY(apply.contains(QStringLiteral("请先登录")));

        // A wrong answer asks again with a new code; the right one starts the session.
        const Reply bad = run(nam, "POST", site->rootUrl() + QStringLiteral("verify"), slider ? QByteArray("slider=") : QByteArray("code=0000"));
        QVERIFY(QString::fromUtf8(bad.body).contains(QStringLiteral("安全验证")));
        QVERIFY(!bad.header("Set-Cookie").contains(TrialSite::kSessionCookie));
        if (!slider)
            QVERIFY(site->pendingCode() != code || code == QLatin1String("0000"));
        // The code is read from the site again, because the wrong answer above has replaced the
        // one shown first.
        const QByteArray answer = slider ? QByteArray("slider=done") : "code=" + site->pendingCode().toUtf8();
        const Reply good = run(nam, "POST", site->rootUrl() + QStringLiteral("verify"), answer);
        // A right answer is a redirect to the start page with the session cookie on it, so the
        // client arrives there logged in. Nothing is pending afterwards.
        QCOMPARE(good.status, 302);
        QCOMPARE(good.header("Location"), QByteArray("/"));
        QVERIFY(good.header("Set-Cookie").contains(QByteArray(TrialSite::kSessionCookie) + '='));
        QVERIFY(site->pendingCode().isEmpty());
        QCOMPARE(site->verifications().size(), 2);
        QVERIFY(!site->verifications().first().passed);
        QVERIFY(site->verifications().last().passed);
        const QString in = QString::fromUtf8(run(nam, "GET", site->loginUrl()).body);
        QVERIFY(in.contains(kNickMarker));
        QVERIFY(in.contains(kRankMarker));
        // Another client without the waiting login gets nowhere with an answer.
        QNetworkAccessManager stranger;
        // The stranger sends the answer that has just worked, without the waiting login's cookie.
        // It is redirected like the others, so the record, and not the status, shows that it
        // failed.
        QCOMPARE(run(stranger, "POST", site->rootUrl() + QStringLiteral("verify"), answer).status, 302);
        QCOMPARE(site->verifications().size(), 3);
        QVERIFY(!site->verifications().last().passed);
    }

    // A picture code on the login form: once the form is posted it comes back asking for the
    // code, and only a post with the account, its password and that code starts a session.
    void loginCaptcha_data()
    {
        QTest::addColumn<QString>("second");   // what the second post adds to name and password
        QTest::addColumn<QString>("notice");   // empty: a session starts
        QTest::newRow("name and password only") << "" << "请输入验证码";
        QTest::newRow("wrong code") << "wrong" << "请输入验证码";
        QTest::newRow("another client's code") << "other" << "请输入验证码";
        QTest::newRow("the code, a wrong password") << "right, wrong password" << "用户名或密码错误";
        QTest::newRow("the code the page shows") << "right" << "";
    }
    // A first client is asked for the code, a second client is asked for its own, and then the
    // first posts again with what the row says. The row's notice decides what follows: a text
    // means the form must come back with it, an empty one means a session.
    void loginCaptcha()
    {
        QFETCH(QString, second);
        QFETCH(QString, notice);
        site->setLoginCaptcha(true);
        const TrialSite::Account a = site->accounts().first();
        // What an answer must look like while the code is still wanted: status 200, no session,
        // the notice, the code field, the picture and the password field again. A failed check in
        // here fails the test but returns only from the lambda.
        auto asksForTheCode = [this](const Reply& r, const QString& said) {
            const QString page = QString::fromUtf8(r.body);
            QCOMPARE(r.status, 200);
            QVERIFY(!r.header("Set-Cookie").contains(QByteArray(TrialSite::kSessionCookie) + '='));
            for (const QString& part : {said, QStringLiteral("<input type=\"text\" name=\"code\">"), QStringLiteral("<img src=\"/verify.png\">"),
                                        QStringLiteral("<span class=\"verify-code\">%1</span>").arg(site->pendingCode()),
                                        QStringLiteral("type=\"password\"")})
                QVERIFY2(page.contains(part), qPrintable(part));
            QVERIFY(!page.contains(kNickMarker));
        };
        QNetworkAccessManager nam;
        QVERIFY(!run(nam, "GET", site->loginUrl()).body.contains("name=\"code\""));
        const Reply asked = run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
        asksForTheCode(asked, QStringLiteral("请输入验证码"));
        QVERIFY(asked.header("Set-Cookie").startsWith(QByteArray(TrialSite::kVerifyCookie) + '='));
        QVERIFY(site->logins().last().captchaAsked);
        QVERIFY(!site->logins().last().accepted);
        const QString code = site->pendingCode();
        QCOMPARE(code.size(), 4);
        // The login address asks for the same code, and the picture is drawn from it.
        asksForTheCode(run(nam, "GET", site->loginUrl()), QStringLiteral("请输入验证码"));
        // Fetching the page must not draw a new code; otherwise a client that reloads, or fetches
        // the picture separately, would type one that is no longer valid.
        QCOMPARE(site->pendingCode(), code);
        QCOMPARE(run(nam, "GET", site->rootUrl() + QStringLiteral("verify.png")).body, SitePages::thumbnailPng(code));

        QNetworkAccessManager other;
        run(other, "POST", site->loginUrl(), loginBody(a.name, a.password));
        // pendingCode gives the code drawn last, now the second client's. The first client's was
        // saved before this login, since it can't be read from here any more.
        const QString otherCode = site->pendingCode();
        QVERIFY(otherCode != code);
        // "wrong" alone is the row with a wrong code and a right password; it doesn't contain the
        // longer text, so it keeps the right password.
        QByteArray body = loginBody(a.name, second.contains(QLatin1String("wrong password")) ? QStringLiteral("x") : a.password);
        // Matches both "right" and "right, wrong password". The two differ in the password set
        // above but send the same valid code.
        if (second.startsWith(QLatin1String("right")))
            body += "&code=" + code.toUtf8();
        else if (second == QLatin1String("wrong"))
            body += "&code=" + QByteArray(code == QLatin1String("1000") ? "1001" : "1000");
        else if (second == QLatin1String("other"))
            body += "&code=" + otherCode.toUtf8();
        const Reply r = run(nam, "POST", site->loginUrl(), body);
        const qsizetype sent = body.indexOf("&code=");
        // The 6 skips "&code=". A body without that field must be recorded with an empty code.
        QCOMPARE(site->logins().last().code, sent < 0 ? QString() : QString::fromUtf8(body.mid(sent + 6)));
        if (!notice.isEmpty()) {
            asksForTheCode(r, notice);
            // A right code with a wrong password gets the form back with the password notice. That
            // doesn't count as being asked for the code, so the flag is expected to be false in
            // that row.
            QCOMPARE(site->logins().last().captchaAsked, notice == QStringLiteral("请输入验证码"));
            QVERIFY(!site->logins().last().accepted);
            QVERIFY(!run(nam, "GET", site->loginUrl()).body.contains(kNickMarker.toUtf8()));
            if (second.startsWith(QLatin1String("right"))) {
                // A code serves one post: the one used starts nothing any more.
                QVERIFY(site->pendingCode() != code);
                // Now the password is right and the code is the one shown at first. It must still
                // fail, because the post before has used the code up.
                const QByteArray again = loginBody(a.name, a.password) + "&code=" + code.toUtf8();
                QVERIFY(!run(nam, "POST", site->loginUrl(), again).header("Set-Cookie").contains(TrialSite::kSessionCookie));
            }
            return;
        }
        QVERIFY(r.header("Set-Cookie").contains(QByteArray(TrialSite::kSessionCookie) + '='));
        // Max-Age=0 makes the client delete the waiting cookie in the same answer that brings the
        // session.
        QVERIFY(r.header("Set-Cookie").contains(QByteArray(TrialSite::kVerifyCookie) + "=; Path=/; Max-Age=0"));
        QVERIFY(site->logins().last().accepted);
        QVERIFY(!site->logins().last().captchaAsked);
        QVERIFY(run(nam, "GET", site->loginUrl()).body.contains(kNickMarker.toUtf8()));
        // The other client still waits with its own code.
        QCOMPARE(site->pendingCode(), otherCode);
    }

    // A program that posts only the account and its password never gets a session, however often.
    void loginCaptchaStopsAPlainLogin()
    {
        site->setLoginCaptcha(true);
        const TrialSite::Account a = site->accounts().first();
        // This manager keeps its waiting cookie from one pass to the next, while the one made
        // inside the loop comes without cookies. Neither a known client nor a new one gets
        // through.
        QNetworkAccessManager kept;
        for (int i = 0; i < 4; ++i) {
            QNetworkAccessManager fresh;
            for (QNetworkAccessManager* nam : {&kept, &fresh}) {
                const Reply r = run(*nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
                QVERIFY(!r.header("Set-Cookie").contains(QByteArray(TrialSite::kSessionCookie) + '='));
                QVERIFY(QString::fromUtf8(r.body).contains(QStringLiteral("请输入验证码")));
            }
        }
        // Four passes with two clients each make eight logins, and the site has recorded every one
        // as asked for the code and not accepted.
        QCOMPARE(site->logins().size(), 8);
        for (const TrialSite::Login& login : site->logins())
            QVERIFY(login.captchaAsked && !login.accepted);
        QVERIFY(!run(kept, "GET", site->loginUrl()).body.contains(kNickMarker.toUtf8()));
    }

    // Simulates a redesign: name and price are still on the page, but none of the seven markers
    // used by itemPageMarkers is. The checks for content and closing tag come first, so the
    // missing markers can't be explained by an empty or broken page.
    void newItemLayoutHasNoMarker()
    {
        site->setNewItemLayout(true);
        const TrialSite::Item item = site->catalogue().at(3);
        const QString html = RunWait::page(site->itemUrl(item.id));
        QVERIFY(html.contains(item.name.toHtmlEscaped()));
        QVERIFY(html.contains(item.value));
        QVERIFY(html.contains(QStringLiteral("</html>")));
        for (const char* marker : {"h2 title=\"", "\"bdPic\": \"", "商品价值：<strong>", "返还金额：<strong>", "ng class=\"af\">",
                                   "已关注，<em>", "bdUrl\": \""})
            QVERIFY2(!html.contains(QString::fromUtf8(marker)), marker);
    }

    // Page 2 comes without items while the pager still gives the real total and page 3 is filled.
    // A run that takes the first empty page for the end of the list would miss the rest.
    void emptyListPage()
    {
        site->setEmptyListPage(2);
        const QString filled = fillTemplate(site->listTemplate(), 1, 0, 1);
        const int total = site->pageCount(0);
        QVERIFY(total >= 3);
        for (int page = 1; page <= 3; ++page) {
            const QString html = RunWait::page(pageAddress(filled, page));
            QCOMPARE(pagerTotal(html), total);
            QCOMPARE(itemIds(html).isEmpty(), page == 2);
        }
    }

    // A cache that drops the page number: every page of a listing is its first.
    void listIgnoresPage_data()
    {
        QTest::addColumn<int>("category");
        QTest::newRow("all") << 0;
        QTest::newRow("one category") << 4;
    }
    void listIgnoresPage()
    {
        QFETCH(int, category);
        site->setItemsPerPage(10);
        site->setListIgnoresPage(true);
        const QString filled = fillTemplate(site->listTemplate(), 1, category, 1);
        const int pages = site->pageCount(category);
        QVERIFY(pages >= 3);
        const QStringList first = idsOf(site->listed(category, 1, 1).mid(0, 10));
        // Takes the first page, the second, the last and one four past the end. The check for at
        // least three pages above keeps these apart.
        for (int page : {1, 2, pages, pages + 4}) {
            const QString html = RunWait::page(pageAddress(filled, page));
            // The pager is as wrong as the items: it says page 1 whichever page was asked for, but
            // keeps the right total. That is what a client has to notice it by.
            QVERIFY2(html.contains(QStringLiteral("<span>1</span>/<span>%1</span>").arg(pages)), qPrintable(QString::number(page)));
            QCOMPARE(itemIds(html), first);
        }
        site->setListIgnoresPage(false);
        // With the setting off again, page 2 holds the items from index 10 to 19, so the
        // repetition came from the setting and not from the listing.
        QCOMPARE(itemIds(RunWait::page(pageAddress(filled, 2))), idsOf(site->listed(category, 1, 1).mid(10, 10)));
    }

    // What a real site does to a run that reads its list: a pager that promises more, the
    // last page served for any number past it, new trials pushing items to the next page.
    void listingsThatMislead()
    {
        // 25 items at 10 a page give three pages of 10, 10 and 5. The numbers below all follow
        // from this.
        site->setItemCount(25);
        site->setItemsPerPage(10);
        const QString filled = fillTemplate(site->listTemplate(), 1, 0, 1);
        const QStringList all = idsOf(site->listed(0, 1, 1));
        site->setPagerTotal(10000);
        QCOMPARE(pagerTotal(RunWait::page(pageAddress(filled, 1))), 10000);
        // The pager promises 10000 pages, but page 4 is already past the real end and comes
        // without items.
        QVERIFY(itemIds(RunWait::page(pageAddress(filled, 4))).isEmpty());
        site->setPastEndRepeatsLast(true);
        // Any page past the end now shows the last real one again, the items from index 20 to 24.
        // A client that waits for an empty page would not find one.
        QCOMPARE(itemIds(RunWait::page(pageAddress(filled, 9999))), all.mid(20));
        site->setPagerTotal(0);
        site->setPastEndRepeatsLast(false);
        site->setPageOverlap(2);
        QCOMPARE(itemIds(RunWait::page(pageAddress(filled, 1))), all.mid(0, 10));
        // With an overlap of 2, page 2 starts two items early and still goes as far as before:
        // indexes 8 to 19, 12 items. Page 3 below likewise begins at 18 and holds 7. The first
        // page has nothing before it to repeat.
        QCOMPARE(itemIds(RunWait::page(pageAddress(filled, 2))), all.mid(8, 12));
        QCOMPARE(itemIds(RunWait::page(pageAddress(filled, 3))), all.mid(18));
    }

    // Applications numbered from..to get the site's refusal, the others their usual answer.
    void refusalOfNumberedApplications()
    {
        const TrialSite::Account a = site->accounts().first();
        QNetworkAccessManager nam;
        run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
        // Applications are counted from 1, both ends included, so the second and third are
        // refused: i = 1 and i = 2 in the loop. Each pass takes another item, so a repeat can't be
        // the reason.
        site->setRefusal(2, 3, QStringLiteral("今日申请次数已用完"));
        QStringList messages;
        for (int i = 0; i < 4; ++i)
            messages << QJsonDocument::fromJson(run(nam, "POST", site->rootUrl() + QStringLiteral("Home/Apply"),
                                                    applyBody(site->catalogue().at(i).id, QStringLiteral("x"), a.taobao))
                                                    .body)
                            .object()
                            .value(QStringLiteral("Message"))
                            .toString();
        QCOMPARE(messages, (QStringList{QStringLiteral("申请成功"), QStringLiteral("今日申请次数已用完"),
                                        QStringLiteral("今日申请次数已用完"), QStringLiteral("申请成功")}));
        QCOMPARE(site->applications().at(1).accepted, false);
    }

    // Pages and answers in GBK, declared in the header and the page's <meta>.
    void charsetOfPagesAndAnswers()
    {
        site->setCharset("gbk");
        QNetworkAccessManager nam;
        const Reply page = run(nam, "GET", site->itemUrl(site->catalogue().first().id));
        QCOMPARE(page.header("Content-Type"), QByteArray("text/html; charset=gbk"));
        QVERIFY(page.body.contains("<meta charset=\"gbk\">"));
        // The item's name must not be found when the bytes are read as UTF-8; that shows the page
        // was really encoded and not just labelled. decode returns a helper object, so the
        // conversion to QString is spelled out before contains can be called.
        QVERIFY(!QStringDecoder(QStringDecoder::Utf8).decode(page.body).operator QString().contains(site->catalogue().first().name));
        QVERIFY(QStringDecoder("GBK").decode(page.body).operator QString().contains(site->catalogue().first().name.toHtmlEscaped()));
        const Reply answer = run(nam, "POST", site->rootUrl() + QStringLiteral("Home/Apply"),
                                 applyBody(site->catalogue().first().id, QStringLiteral("x"), QStringLiteral("t")));
        QCOMPARE(answer.header("Content-Type"), QByteArray("application/json; charset=gbk"));
        // Compares bytes and not text, so the JSON answer must be in the declared charset as well.
        QCOMPARE(answer.body, QStringEncoder("GBK").encode(QStringLiteral("{\"Result\":false,\"Message\":\"请先登录\"}")).operator QByteArray());
    }

    // A fault for every n-th request of its route, and a proxy's error page.
    void faultOnEveryNthRequest()
    {
        // With every = 3 the third and sixth requests of the item route fail and those between are
        // answered as usual. The items differ, so the count belongs to the route and not to one
        // address.
        TrialSite::Fault f;
        f.gatewayStatus = 502;
        f.every = 3;
        site->setFault(TrialSite::Route::Item, f);
        QNetworkAccessManager nam;
        QList<int> statuses;
        QByteArray proxyPage;
        for (int i = 0; i < 6; ++i) {
            const Reply r = run(nam, "GET", site->itemUrl(site->catalogue().at(i).id));
            statuses << r.status;
            if (r.status == 502)
                proxyPage = r.body;
        }
        QCOMPARE(statuses, (QList<int>{200, 200, 502, 200, 200, 502}));
        // The failing answer must look like a proxy's page and not like the site's own error page,
        // since a client may treat the two differently.
        QVERIFY(proxyPage.contains("<center>nginx</center>"));
        QVERIFY(!proxyPage.contains("程序出错了"));
    }

    // Collects cookies from three sources in one jar, one set as if by a page script, one from the
    // login and one from an item page, and then checks that an application sends all three.
    void cookiesTravelBothWays()
    {
        const TrialSite::Account a = site->accounts().first();
        const QString id = site->catalogue().at(1).id;
        QNetworkAccessManager nam;
        // What a page script sets reaches the manager's jar as a cookie of the site.
        QVERIFY(nam.cookieJar()->setCookiesFromUrl({QNetworkCookie("js_seen", "1")}, QUrl(site->rootUrl())));
        // The item page and the application come after the login, so the jar is complete when the
        // application is sent.
        run(nam, "POST", site->loginUrl(), loginBody(a.name, a.password));
        const Reply itemPage = run(nam, "GET", site->itemUrl(id));
        QCOMPARE(itemPage.header("Set-Cookie"), QByteArray("viewed=") + id.toLatin1() + "; Path=/");
        // Logged in, the item page greets the user as well.
        QVERIFY(itemPage.body.contains(kNickMarker.toUtf8()));
        run(nam, "POST", site->rootUrl() + QStringLiteral("Home/Apply"), applyBody(id, QStringLiteral("x"), a.taobao));
        const QByteArray cookies = site->applications().first().cookieHeader;
        for (const QByteArray& expected : {QByteArray("js_seen=1"), QByteArray("viewed=") + id.toLatin1(),
                                           QByteArray(TrialSite::kSessionCookie) + '='})
            QVERIFY2(cookies.contains(expected), cookies);
    }

    // Checks the delay and the bookkeeping of simultaneous requests together. The delay is what
    // keeps the requests open long enough to overlap.
    void latencyHoldsEveryAddressAndRecordsTimes()
    {
        site->setLatency(300);
        QNetworkAccessManager nam;
        // A proxy could queue the requests or hold them back, and the overlap recorded would then
        // be the proxy's.
        nam.setProxy(QNetworkProxy::NoProxy);
        // Three at once on three connections: every answer waits, the records tell their overlap.
        const QStringList paths{QStringLiteral("css/site.css"), QStringLiteral("js/site.js"), QStringLiteral("no-such-page")};
        // All three requests are started before the first is waited for. Waiting inside the first
        // loop would send them one after another and no two would overlap.
        QList<QNetworkReply*> replies;
        for (const QString& path : paths)
            replies << nam.get(QNetworkRequest(QUrl(site->rootUrl() + path)));
        for (QNetworkReply* reply : replies) {
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
            reply->deleteLater();
        }
        const QList<TrialSite::Request> records = site->requests();
        QCOMPARE(records.size(), 3);
        QStringList underWay;
        for (const TrialSite::Request& r : records) {
            // 250 instead of 300 leaves room for timers that fire a little early and for rounding
            // to whole milliseconds.
            QVERIFY2(r.answeredMs - r.receivedMs >= 250, qPrintable(r.path));
            underWay << QString::number(r.underWay);
        }
        // A request counts those open when it arrives, itself included. The numbers follow the
        // order of arrival, so the result is 1,2,3 whichever path comes first.
        QCOMPARE(underWay.join(QLatin1Char(',')), QStringLiteral("1,2,3"));
        QCOMPARE(site->peakUnderWay(), 3);
        site->clearRecords();
        // Clearing the records resets the peak as well; without that the single request below
        // would still report 3.
        QCOMPARE(site->peakUnderWay(), 0);
        run(nam, "GET", site->loginUrl());
        QCOMPARE(site->requests().first().underWay, 1);
        QCOMPARE(site->peakUnderWay(), 1);
    }

    // Writes two foreign keys, lets the site write its own, and reads the file back twice: through
    // the program's Settings class, which also has to recover the stored password, and through
    // QSettings for the raw form.
    void settingsFilePointsTheProgramHere()
    {
        TestEnv env;
        {
            // The inner block ends the life of this QSettings, and its destructor writes the file.
            // The site must find both keys on disk before it adds its own.
            QSettings before(env.settingsFile(), QSettings::IniFormat);
            before.setValue("show/keyword_pai_str", QStringLiteral("手机*配件"));
            before.setValue("daoru/word", QStringList({QStringLiteral("在线等哦"), QStringLiteral("谢谢")}));
        }
        const TrialSite::Account a = site->accounts().at(2);
        QVERIFY(site->writeSettingsFile(env.settingsFile(), a));

        const Settings loaded(env.settingsFile());
        QCOMPARE(loaded.loginUrl(), site->loginUrl());
        QCOMPARE(loaded.listUrl(), site->listTemplate());
        QCOMPARE(loaded.rootUrl(), site->rootUrl());
        QCOMPARE(loaded.text(SettingKey::LoginUser), a.name);
        QCOMPARE(loaded.text(SettingKey::TaobaoUser), a.taobao);
        QCOMPARE(loaded.text(SettingKey::LoginPassword), a.password);
        QCOMPARE(loaded.integer(SettingKey::AutoLogin), 1);
        // Everything else in the file is kept.
        QCOMPARE(loaded.text(SettingKey::ExcludeWords), QStringLiteral("手机*配件"));
        QCOMPARE(loaded.text(SettingKey::Title), QStringLiteral("麦丘自动试用软件V2.8"));
        QSettings after(env.settingsFile(), QSettings::IniFormat);
        QCOMPARE(after.value("daoru/word").toStringList().size(), 2);
        // The user name is stored as a byte array and not as text. Writing it as a plain string
        // would change the type that readers of the file find.
        QCOMPARE(after.value("main/lguser").typeId(), QMetaType::QByteArray);

        TrialSite closed;
        // A site that isn't listening has no port, hence no address to write, and must refuse
        // rather than leave a useless one in the file.
        QVERIFY(!closed.writeSettingsFile(env.settingsFile(), a));
    }

    // --write-settings on a file it can't read whole leaves every byte of it and says why;
    // on one it can, it changes only its own keys.
    void writeSettingsNeverCutsAFile_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<QString>("why");
        QTest::newRow("a line without =") << QByteArray("# a note\nsomething\n") << QStringLiteral("line %1 has no \"=\"");
        QTest::newRow("a comment") << QByteArray("# a note\n[extra]\nkept=1\n") << QString();
    }
    void writeSettingsNeverCutsAFile()
    {
        QFETCH(QByteArray, tail);
        QFETCH(QString, why);
        // The started program is the site under test here; the one from init isn't needed.
        site.reset();
        TestEnv env;
        QFile shipped(env.settingsFile());
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        // The expected bytes are built from the shipped file plus the row's tail, so the
        // comparisons below cover the whole file and not just the added lines.
        const QByteArray before = shipped.readAll() + tail;
        shipped.close();
        if (!why.isEmpty())
            why = why.arg(before.count('\n'));   // the last line
        env.writeSettings(before);
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Hands this test's configuration folder to the program, which would otherwise work with
        // the folder of the user running the tests.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(MIAOLU_APP_DIR "/miaolu-site"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--write-settings"), env.settingsFile()});
        QFile after(env.settingsFile());
        if (!why.isEmpty()) {
            // In this case the program must give up by itself. Exit code 1 is the one for a
            // failure at work; bad arguments end with 2, as programRefusesBadOptions checks.
            QVERIFY(process.waitForFinished(kWaitLimitMs));
            QCOMPARE(process.exitCode(), 1);
            const QString err = QString::fromUtf8(process.readAllStandardError());
            QVERIFY2(err.contains(QStringLiteral("cannot write the settings file %1: it can't be read whole, so it is left as it was: %2")
                                      .arg(env.settingsFile(), why)),
                     qPrintable(err));
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), before);
            return;
        }
        QByteArray out;
        // Output arrives in pieces, so each try adds the new piece to `out` and searches the
        // whole. Looking at single pieces could miss a line that was split between two reads.
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("login URL:"), kWaitLimitMs);
        process.terminate();
        QVERIFY(process.waitForFinished(kWaitLimitMs));
        QVERIFY(after.open(QIODevice::ReadOnly));
        const QByteArray written = after.readAll();
        // The tail must survive as one block, comment and foreign section included. A writer that
        // rebuilt the file from its keys would lose the comment.
        QVERIFY(written.contains(tail));
        QVERIFY(written.startsWith("[show]\npasswd=1\n"));
        QVERIFY(written.contains("\nlguser="));
        QVERIFY(written.contains("\n[weburl]\nloginurl=http://127.0.0.1:"));
    }

    // Starts the built program with many options at once and checks three things: that it reports
    // each option on its output, that it really behaves that way over the network, and that the
    // settings file lets the program under test log in there.
    void programServesAndWritesSettings()
    {
        site.reset();
        TestEnv env;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The stored password must be readable here, so the program uses this test's key folder.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
        process.setProcessEnvironment(environment);
        // Port 0 lets the system choose, so tests running side by side don't compete for a port.
        // The real one is read from the output below.
        process.start(QStringLiteral(MIAOLU_APP_DIR "/miaolu-site"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--seed"), QStringLiteral("7"),
                       QStringLiteral("--items"), QStringLiteral("40"), QStringLiteral("--per-page"), QStringLiteral("10"),
                       QStringLiteral("--fault"), QStringLiteral("apply:non-json"), QStringLiteral("--not-logged-in"),
                       QStringLiteral("redirect"), QStringLiteral("--login-limit"), QStringLiteral("3"),
                       QStringLiteral("--new-item-layout"), QStringLiteral("--empty-list-page"), QStringLiteral("2"),
                       QStringLiteral("--fault"), QStringLiteral("item@4:gateway=502"), QStringLiteral("--refuse"),
                       QStringLiteral("6=您今天已申请过5件试用，请明天再来"), QStringLiteral("--charset"), QStringLiteral("gbk"),
                       QStringLiteral("--pager-total"), QStringLiteral("9"), QStringLiteral("--past-end"), QStringLiteral("last"),
                       QStringLiteral("--page-overlap"), QStringLiteral("1"),
                       QStringLiteral("--verification"), QStringLiteral("slider"), QStringLiteral("--verification-from"),
                       QStringLiteral("2"), QStringLiteral("--write-settings"),
                       env.settingsFile(), QStringLiteral("--account"), QStringLiteral("妙鹿小鹿")});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("login URL:"), kWaitLimitMs);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("login URL: +(http://127\\.0\\.0\\.1:\\d+/)")).match(QString::fromUtf8(out));
        QVERIFY2(m.hasMatch(), out.constData());
        const QString root = m.captured(1);
        // The printed template must still have its placeholders, since a user copies it into the
        // settings as it is.
        QVERIFY(out.contains("list template: " + root.toUtf8() + "list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=1"));
        QVERIFY(out.contains("root URL:      " + root.toUtf8()));
        QVERIFY(out.contains("demo / demo123"));
        QVERIFY(out.contains("fault:         apply non-json"));
        QVERIFY(out.contains("fault:         applications without a session get redirect"));
        QVERIFY(out.contains("fault:         at most 3 logins accepted"));
        QVERIFY(out.contains("fault:         item pages in a new layout"));
        QVERIFY(out.contains("fault:         list page 2 holds no items"));
        QVERIFY(out.contains("fault:         item gateway=502 (every 4th request)"));
        QVERIFY(out.contains("fault:         applications 6=您今天已申请过5件试用，请明天再来"));
        QVERIFY(out.contains("fault:         pages and answers in gbk"));
        QVERIFY(out.contains("fault:         the pager promises 9 pages"));
        QVERIFY(out.contains("fault:         pages past the last show the last again"));
        QVERIFY(out.contains("fault:         each list page repeats the last 1 items of the page before"));
        QVERIFY(out.contains("fault:         a slider verification after the login form, from login 2 on"));

        QVERIFY(RunWait::page(root).contains(kRankMarker));
        // 40 items at 10 a page are only 4 pages, so a total of 9 can only come from the
        // --pager-total option.
        QCOMPARE(pagerTotal(RunWait::page(pageAddress(fillTemplate(root + QStringLiteral("list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=1"), 1, 0, 1), 1))), 9);
        QNetworkAccessManager nam;
        const Reply apply = run(nam, "POST", root + QStringLiteral("Home/Apply"), applyBody(QStringLiteral("1"), QStringLiteral("x"), QStringLiteral("t")));
        // This application has no session, and --not-logged-in asks for a redirect, yet the error
        // page comes back: the fault on the route goes first. The text is looked for in GBK, as
        // --charset asks.
        QVERIFY(apply.body.contains(QStringEncoder("GBK").encode(QStringLiteral("程序出错了")).operator QByteArray()));

        // The file is read with the program's own class while the site still runs. The password
        // can be read because both sides use the same key folder, set through the environment
        // above.
        const Settings reloaded(env.settingsFile());
        QCOMPARE(reloaded.loginUrl(), root);
        QCOMPARE(reloaded.text(SettingKey::LoginUser), QStringLiteral("妙鹿小鹿"));
        QCOMPARE(reloaded.text(SettingKey::LoginPassword), QStringLiteral("lu2024"));

        process.terminate();
        QVERIFY(process.waitForFinished(kWaitLimitMs));
        // A process killed by the termination signal itself would be reported as a crash. A normal
        // exit with 0 shows that the program handles the signal and shuts down in order.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

    // The faults of the run engine's tests, as options, on another loopback address.
    void programServesItsNewerFaults()
    {
        site.reset();
        QProcess process;
        process.start(QStringLiteral(MIAOLU_APP_DIR "/miaolu-site"),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--address"), QStringLiteral("127.0.0.2"),
                       QStringLiteral("--fault"), QStringLiteral("list#2:gateway=502/20000"), QStringLiteral("--fault"),
                       QStringLiteral("apply#1:lose-answer"), QStringLiteral("--list-ignores-page"),
                       QStringLiteral("--item-needs-login"), QStringLiteral("--login-captcha"), QStringLiteral("--not-logged-in"),
                       QStringLiteral("login-page"), QStringLiteral("--not-logged-in-bytes"), QStringLiteral("9000")});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("login URL:"), kWaitLimitMs);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("login URL: +http://127\\.0\\.0\\.2:(\\d+)/")).match(QString::fromUtf8(out));
        QVERIFY2(m.hasMatch(), out.constData());
        // The port is needed apart from the address, because exchange connects with a number and
        // not with a URL.
        const quint16 port = quint16(m.captured(1).toUInt());
        const QString root = QStringLiteral("http://127.0.0.2:%1/").arg(port);
        for (const char* line : {"site:          127.0.0.2:", "fault:         list gateway=502/20000 (first 2 requests)",
                                 "fault:         apply lose-answer (first 1 requests)",
                                 "fault:         that login page is at least 9000 bytes",
                                 "fault:         item pages without a session redirect to the login address",
                                 "fault:         every list page answers page 1",
                                 "fault:         the login form asks for a picture code"})
            QVERIFY2(out.contains(line), line);

        QNetworkAccessManager nam;
        // Asks for page 3, so the answer saying page 1 of 18 shows that the page number is
        // ignored.
        const QString list = pageAddress(fillTemplate(root + QStringLiteral("list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=1"), 1, 0, 1), 3);
        // "#2" limits the fault to the first two requests: both get the 502 page of at least 20000
        // bytes, and the third is answered as usual.
        for (int status : {502, 502, 200}) {
            const Reply r = run(nam, "GET", list);
            QCOMPARE(r.status, status);
            QVERIFY(status == 200 ? r.body.contains("<span>1</span>/<span>18</span>") : r.body.size() >= 20000);
        }
        const Reply item = run(nam, "GET", root + QStringLiteral("100.html"));
        QCOMPARE(item.status, 302);
        QCOMPARE(item.header("Location"), QByteArray("/?ReturnUrl=%2F100.html"));
        // Written out in full so that nothing is added on the way; Content-Length 4 is the length
        // of "id=1". The same bytes are sent twice below, so a different answer can only come from
        // the site's count.
        const QByteArray apply = "POST /Home/Apply HTTP/1.1\r\nHost: a\r\nContent-Length: 4\r\n\r\nid=1";
        const RawAnswer lost = exchange(port, apply, QStringLiteral("127.0.0.2"));
        QVERIFY(lost.closedBySite);
        // "lose-answer" closes the connection without a single byte. A client can't tell from this
        // whether the application was taken.
        QCOMPARE(lost.bytes, QByteArray());
        // The fault held for the first request only. The second meets the refusal for a missing
        // session, here the login page filled up to 9000 bytes.
        const RawAnswer loginPage = exchange(port, apply, QStringLiteral("127.0.0.2"));
        QCOMPARE(loginPage.status, 200);
        QVERIFY(loginPage.body.size() >= 9000);
        QVERIFY(loginPage.body.indexOf("<form id=\"loginForm\"") < 4096);
        const Reply login = run(nam, "POST", root, loginBody(QStringLiteral("demo"), QStringLiteral("demo123")));
        QVERIFY(login.body.contains("<input type=\"text\" name=\"code\">"));
        QVERIFY(!login.header("Set-Cookie").contains(TrialSite::kSessionCookie));

        process.terminate();
        QVERIFY(process.waitForFinished(kWaitLimitMs));
        QCOMPARE(process.exitCode(), 0);
    }

    // The help text has to name the options and the syntax of a fault: route, optional @N and #N,
    // kind and value. Finishing within the limit also shows that --help doesn't start serving.
    void programListsItsOptions()
    {
        QProcess process;
        process.start(QStringLiteral(MIAOLU_APP_DIR "/miaolu-site"), {QStringLiteral("--help")});
        QVERIFY(process.waitForFinished(kWaitLimitMs));
        const QByteArray help = process.readAllStandardOutput();
        for (const char* part : {"--address <A>", "--list-ignores-page", "--item-needs-login", "--login-captcha",
                                 "--not-logged-in-bytes <N>", "ROUTE[@N][#N]:KIND[=VALUE]", "#N: only its first N requests",
                                 "status=CODE[/BYTES]", "gateway=CODE[/BYTES]", "non-json[=BYTES]", "lose-answer"})
            QVERIFY2(help.contains(part), part);
    }

    // Each row has one mistake: an unknown name, a number out of range, a value with a part
    // missing, or an option that needs another one to make sense. "localhost" is refused too,
    // since --address takes a numeric address and not a name.
    void programRefusesBadOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("unknown route") << QStringList({QStringLiteral("--fault"), QStringLiteral("nowhere:truncate")});
        QTest::newRow("unknown fault") << QStringList({QStringLiteral("--fault"), QStringLiteral("list:explode")});
        QTest::newRow("port out of range") << QStringList({QStringLiteral("--port"), QStringLiteral("70000")});
        QTest::newRow("unknown account") << QStringList({QStringLiteral("--account"), QStringLiteral("nobody")});
        QTest::newRow("unknown answer without a session")
            << QStringList({QStringLiteral("--not-logged-in"), QStringLiteral("silence")});
        QTest::newRow("negative login limit") << QStringList({QStringLiteral("--login-limit"), QStringLiteral("-1")});
        QTest::newRow("every 0th request") << QStringList({QStringLiteral("--fault"), QStringLiteral("item@0:status=500")});
        QTest::newRow("refusal without words") << QStringList({QStringLiteral("--refuse"), QStringLiteral("3")});
        QTest::newRow("refusal range backwards") << QStringList({QStringLiteral("--refuse"), QStringLiteral("5-2=x")});
        QTest::newRow("unknown charset") << QStringList({QStringLiteral("--charset"), QStringLiteral("no-such-charset")});
        QTest::newRow("unknown past end") << QStringList({QStringLiteral("--past-end"), QStringLiteral("loop")});
        QTest::newRow("unknown verification") << QStringList({QStringLiteral("--verification"), QStringLiteral("sms")});
        QTest::newRow("verification from without one")
            << QStringList({QStringLiteral("--verification-from"), QStringLiteral("2")});
        QTest::newRow("address beyond loopback") << QStringList({QStringLiteral("--address"), QStringLiteral("10.0.0.1")});
        QTest::newRow("every address") << QStringList({QStringLiteral("--address"), QStringLiteral("0.0.0.0")});
        QTest::newRow("IPv6 loopback") << QStringList({QStringLiteral("--address"), QStringLiteral("::1")});
        QTest::newRow("address a name") << QStringList({QStringLiteral("--address"), QStringLiteral("localhost")});
        QTest::newRow("the first 0 requests") << QStringList({QStringLiteral("--fault"), QStringLiteral("list#0:status=500")});
        QTest::newRow("page size not a number")
            << QStringList({QStringLiteral("--fault"), QStringLiteral("apply:status=500/big")});
        QTest::newRow("page size missing") << QStringList({QStringLiteral("--fault"), QStringLiteral("apply:gateway=502/")});
        QTest::newRow("login page size without the login page")
            << QStringList({QStringLiteral("--not-logged-in-bytes"), QStringLiteral("9000")});
        QTest::newRow("verification from 0")
            << QStringList({QStringLiteral("--verification"), QStringLiteral("code"), QStringLiteral("--verification-from"),
                            QStringLiteral("0")});
    }

    // Bad options must end the program before it serves anything, with exit code 2 and exactly one
    // line on standard error that starts with its name. A usage text printed after the message
    // would break the count of one line break.
    void programRefusesBadOptions()
    {
        QFETCH(QStringList, arguments);
        QProcess process;
        process.start(QStringLiteral(MIAOLU_APP_DIR "/miaolu-site"), arguments);
        QVERIFY(process.waitForFinished(kWaitLimitMs));
        QCOMPARE(process.exitCode(), 2);
        const QByteArray err = process.readAllStandardError();
        QVERIFY(err.startsWith("miaolu-site: "));
        QCOMPARE(err.count('\n'), 1);
    }
};

// Creates the application object that suits the linked Qt modules. itemPageMarkers works with a
// QPixmap, which needs a GUI application, so the variant without a GUI would not do here.
QTEST_MAIN(TestSite)
#include "test_site.moc"
