/*
 * Runs a small HTTP site on loopback that plays a shop giving out trial items: login, lists, item
 * pages, thumbnails and applications. Each accepted socket becomes a SiteHttp::Connection that
 * calls back into respond(), which has route() pick a handler, lets the route's fault spoil the
 * finished response, converts the charset and files a record. The handlers share the sessions, the
 * pending logins, the set of past applications and the catalogue, which is reached by id through
 * m_index. A login runs from loginForm() to startSession(), by way of verifyPage() and verify()
 * when a verification step is on. The setters change members that the handlers read while
 * answering, so they act on the next request; the two timeouts act on the next connection.
 */
#include "site/trialsite.h"
#include "site/sitecatalogue.h"
#include "site/sitehttp.h"
#include "site/sitepages.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QPointer>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {
// Both limits hold for each of the four record lists separately, since each has its own byte count
// in m_recordBytes.
constexpr qsizetype kMaxRecords = 20000;
constexpr qint64 kMaxRecordBytes = 64 * 1024 * 1024;

const QByteArray kHtml = QByteArrayLiteral("text/html; charset=utf-8");

SiteHttp::Response htmlResponse(int status, const QByteArray& body)
{
    SiteHttp::Response r;
    r.status = status;
    r.setHeader("Content-Type", kHtml);
    r.setHeader("Cache-Control", "no-cache");
    r.body = body;
    return r;
}

// The Allow header names the methods the path does take, as HTTP requires with a 405.
SiteHttp::Response methodNotAllowed(const QByteArray& allow)
{
    SiteHttp::Response r = htmlResponse(405, SitePages::badRequestPage(405));
    r.setHeader("Allow", allow);
    return r;
}

// An accepted application reads {"Result":true,"Message":"申请成功"}.
QByteArray applyAnswer(bool result, const QString& message)
{
    // Written by hand: the members keep the order the site has always sent them in.
    return QByteArray("{\"Result\":") + (result ? "true" : "false") + ",\"Message\":\"" + message.toUtf8() + "\"}";
}

// The weight overloads count only the large parts a client controls, mostly the body. Headers and
// small fields are left out, and the limit on the number of records bounds those.
qint64 weight(const TrialSite::Request& r)
{
    return r.body.size();
}

qint64 weight(const TrialSite::Login& r)
{
    return r.rawBody.size();
}

qint64 weight(const TrialSite::Application& r)
{
    return r.rawBody.size();
}

qint64 weight(const TrialSite::Verification& r)
{
    return r.code.size() + r.slider.size() + r.cookieHeader.size();
}

// A long benchmark or a flood of large bodies must not grow the records without bound.
template <typename T>
void appendBounded(QList<T>& records, qint64& bytes, const T& record)
{
    records.append(record);
    bytes += weight(record);
    // The records to go are counted first and removed in one step, so the list shifts once and not
    // once for each record.
    qsizetype drop = 0;
    // The byte limit stops at the last record, so the newest one stays even when it is over the
    // limit by itself. Bytes are taken off as drop moves on, which keeps the sum equal to the
    // weight of what remains.
    while (records.size() - drop > kMaxRecords || (bytes > kMaxRecordBytes && records.size() - drop > 1))
        bytes -= weight(records[drop++]);
    records.remove(0, drop);
}

// Gives the pairs in the order of the header and keeps duplicates, so callers can try each cookie
// of a name. The first '=' splits a pair: "a=1; b=x=y; =z; c" gives a with "1" and b with "x=y".
QList<QPair<QByteArray, QByteArray>> parseCookies(const QByteArray& header)
{
    QList<QPair<QByteArray, QByteArray>> cookies;
    for (const QByteArray& part : header.split(';')) {
        const QByteArray pair = part.trimmed();
        const qsizetype eq = pair.indexOf('=');
        // Above zero and not merely found: a piece with no name in front of its '=' is dropped
        // like one with no '='.
        if (eq > 0)
            cookies.append({pair.left(eq).trimmed(), pair.mid(eq + 1).trimmed()});
    }
    return cookies;
}
}

// The fields every, firstOnly and bodyBytes don't count here, as they only shape another fault and
// do nothing alone. A new kind of fault must be added to this test, or setFault() would discard it
// and respond() would skip it.
bool TrialSite::Fault::isNone() const
{
    return latencyMs <= 0 && !neverComplete && !truncateBody && httpStatus == 0 && !nonJson && !emptyBody && !zeroByte
        && redirectTo.isEmpty() && !endless && hugeBytes <= 0 && gatewayStatus == 0 && !loseAnswer;
}

// Goes through SiteHttp::Request's own lookup, so a recorded request finds its headers by the same
// rules as a live one.
QByteArray TrialSite::Request::header(const QByteArray& name) const
{
    SiteHttp::Request r;
    r.headers = headers;
    return r.header(name);
}

TrialSite::TrialSite(quint64 seed, QObject* parent)
    : QObject(parent)
    , m_seed(seed)
    , m_server(new QTcpServer(this))
    , m_accounts(SiteCatalogue::demoAccounts())
{
    m_idleMs = SiteHttp::kIdleMs;
    m_headMs = SiteHttp::kHeadMs;
    m_server->setProxy(QNetworkProxy::NoProxy);
    // The catalogue and its index are built before the server can accept anything.
    setItemCount(kDefaultItemCount);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            // At the limit a newcomer gets in only if a connection still waiting for its request
            // can be dropped. When all are busy with an answer, the newcomer is cut off.
            if (m_connections >= SiteHttp::kMaxConnections && !dropWaitingConnection()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            // Counted up here and down by the closed signal below, so a connection that goes
            // without that signal must be accounted for by hand, as close() does.
            ++m_connections;
            // The site is the parent, and findChildren() on it is the only list of open
            // connections there is. The timeouts are passed by value, so a later change doesn't
            // reach this connection.
            auto* connection = new SiteHttp::Connection(
                socket, [this](const SiteHttp::Request& request, int errorStatus) { return respond(request, errorStatus); },
                m_idleMs, m_headMs, this);
            connect(connection, &SiteHttp::Connection::closed, this, [this] { --m_connections; });
            connect(connection, &SiteHttp::Connection::streamBacklog, this,
                    [this](qint64 bytes) { m_peakStreamBacklog = qMax(m_peakStreamBacklog, bytes); });
        }
    });
}

TrialSite::~TrialSite()
{
    // Closed first, so that no new connection is made while the present ones are deleted.
    m_server->close();
    // Connections call back into the site; they go before its members do.
    const auto connections = findChildren<SiteHttp::Connection*>(Qt::FindDirectChildrenOnly);
    for (SiteHttp::Connection* connection : connections) {
        // Without this a closed signal sent during deletion would run the lambdas of a site that
        // is being destroyed.
        connection->disconnect(this);
        delete connection;
    }
}

// Makes room for one connection and says whether it could. Connections whose request is already
// being answered are passed over, so false means that all of them are at work.
bool TrialSite::dropWaitingConnection()
{
    // A full house of clients that never finish their requests must not lock others out:
    // the one that has waited longest for its request makes room.
    SiteHttp::Connection* oldest = nullptr;
    for (SiteHttp::Connection* c : findChildren<SiteHttp::Connection*>(Qt::FindDirectChildrenOnly))
        if (c->isWaitingForRequest() && (!oldest || c->waitingSince() < oldest->waitingSince()))
            oldest = c;
    if (!oldest)
        return false;
    oldest->drop();
    return true;
}

// Starts afresh if the server listens already; the old socket is closed before the address is
// checked, so a refused address leaves the site not listening. With port 0 the system picks a free
// port, which port() then tells.
bool TrialSite::listen(quint16 port, const QHostAddress& address)
{
    if (m_server->isListening())
        m_server->close();
    // The stand-in never listens beyond loopback, whatever a caller asks.
    if (address.protocol() != QAbstractSocket::IPv4Protocol
        || !address.isInSubnet(QHostAddress(QStringLiteral("127.0.0.0")), 8))
        return false;
    return m_server->listen(address, port);
}

bool TrialSite::isListening() const
{
    return m_server->isListening();
}

// 0 while nothing listens, so rootUrl() holds a usable address only after listen() has succeeded.
quint16 TrialSite::port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QHostAddress TrialSite::address() const
{
    return m_server->isListening() ? m_server->serverAddress() : QHostAddress(QHostAddress::LocalHost);
}

void TrialSite::close()
{
    // Gone as a site that went down: nothing listens, and the open connections go too.
    m_server->close();
    const auto connections = findChildren<SiteHttp::Connection*>(Qt::FindDirectChildrenOnly);
    for (SiteHttp::Connection* connection : connections) {
        // The count is set to zero below; a closed signal arriving later would take it under zero.
        connection->disconnect(this);
        // A handler running now (its answer on the way) lets go once it returns.
        connection->deleteLater();
    }
    m_connections = 0;
}

QString TrialSite::rootUrl() const
{
    return QStringLiteral("http://%1:%2/").arg(address().toString()).arg(port());
}

QString TrialSite::loginUrl() const
{
    return rootUrl();
}

// The markers %1, %2 and %3 stay in the text for the caller to fill with direction, category and
// sort kind. The page is fixed at 1.
QString TrialSite::listTemplate() const
{
    return rootUrl() + QStringLiteral("list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=1");
}

// Category 0 is sent as an empty cate, which listPage() reads as all categories. Category 3, sort
// 2, direction 1 and page 4 give "list-1.html?type=1&order=1&cate=3&sort=2&pg=4".
QString TrialSite::listUrl(int category, int sortKind, int direction, int page) const
{
    return rootUrl()
        + QStringLiteral("list-1.html?type=1&order=%1&cate=%2&sort=%3&pg=%4")
              .arg(direction)
              .arg(category == 0 ? QString() : QString::number(category))
              .arg(sortKind)
              .arg(page);
}

QString TrialSite::itemUrl(const QString& id) const
{
    return rootUrl() + id + QStringLiteral(".html");
}

QString TrialSite::thumbnailUrl(const QString& id) const
{
    return rootUrl() + QStringLiteral("thumb/") + id + QStringLiteral(".png");
}

quint64 TrialSite::seed() const
{
    return m_seed;
}

QList<TrialSite::Account> TrialSite::accounts() const
{
    return m_accounts;
}

std::optional<TrialSite::Account> TrialSite::account(const QString& name) const
{
    for (const Account& a : m_accounts)
        if (a.name == name)
            return a;
    return std::nullopt;
}

void TrialSite::setItemsPerPage(int n)
{
    m_itemsPerPage = qMax(1, n);
}

int TrialSite::itemsPerPage() const
{
    return m_itemsPerPage;
}

// Builds the whole catalogue anew from the seed, with n held to 0 to 50000, so changes made by
// renameItem() and replaceItem() are lost.
void TrialSite::setItemCount(int n)
{
    m_catalogue = SiteCatalogue::generate(m_seed, qBound(0, n, 50000));
    // m_index maps an id to its position in m_catalogue. Anything that adds, removes or moves
    // items must rebuild it, since lookups use the position unchecked.
    m_index.clear();
    for (qsizetype i = 0; i < m_catalogue.size(); ++i)
        m_index.insert(m_catalogue[i].id, i);
    m_thumbnails.clear();
}

bool TrialSite::renameItem(const QString& id, const QString& name)
{
    const auto it = m_index.constFind(id);
    if (it == m_index.constEnd())
        return false;
    m_catalogue[*it].name = name;
    return true;
}

// Refers to the live list, whose items setItemCount() replaces; take a copy to keep the present
// state.
const QList<TrialSite::Item>& TrialSite::catalogue() const
{
    return m_catalogue;
}

std::optional<TrialSite::Item> TrialSite::item(const QString& id) const
{
    const auto it = m_index.constFind(id);
    if (it == m_index.constEnd())
        return std::nullopt;
    return m_catalogue[*it];
}

// The item is found by its own id and put in the same place, so m_index stays right without a
// rebuild.
bool TrialSite::replaceItem(const Item& item)
{
    const auto it = m_index.constFind(item.id);
    if (it == m_index.constEnd())
        return false;
    m_catalogue[*it] = item;
    return true;
}

// Filters and sorts a copy of the catalogue. Category 0 means all, and one outside 0 to 10 gives
// an empty list; an unknown sortKind falls back to 1, the online time, and every direction but 2
// is descending.
QList<TrialSite::Item> TrialSite::listed(int category, int sortKind, int direction) const
{
    if (category < 0 || category > 10)
        return {};
    QList<Item> items;
    for (const Item& item : m_catalogue)
        if (category == 0 || item.category == category)
            items.append(item);
    if (sortKind < 1 || sortKind > 4)
        sortKind = 1;
    const bool descending = direction != 2;
    // One number type for all four sort kinds lets a single comparison serve them.
    auto key = [sortKind](const Item& item) -> double {
        switch (sortKind) {
        case 2: return SiteCatalogue::valueNumber(item.value);
        case 3: return double(SiteCatalogue::countNumber(item.copies));
        case 4: return double(SiteCatalogue::countNumber(item.applicants));
        default: return double(item.online.toSecsSinceEpoch());
        }
    };
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        const double ka = key(a);
        const double kb = key(b);
        if (ka != kb)
            return descending ? ka > kb : ka < kb;
        // Equal keys fall back to the id, ascending in both directions. std::sort doesn't keep the
        // order of equal items, so without this an item could appear on two pages or on none.
        // Compared as numbers, 9 comes before 10.
        return a.id.toInt() < b.id.toInt();
    });
    return items;
}

// Rounds up: 41 items at 20 a page give (41 + 19) / 20 = 3. This is the true count, whatever
// setPagerTotal() makes the pager claim.
int TrialSite::pageCount(int category) const
{
    const qsizetype n = listed(category, 1, 1).size();
    return int((n + m_itemsPerPage - 1) / m_itemsPerPage);
}

// Drawn at the first request and then kept until setItemCount() empties the cache.
QByteArray TrialSite::thumbnailPng(const QString& id) const
{
    auto it = m_thumbnails.constFind(id);
    if (it != m_thumbnails.constEnd())
        return *it;
    const QByteArray png = SitePages::thumbnailPng(id);
    m_thumbnails.insert(id, png);
    return png;
}

QList<TrialSite::Request> TrialSite::requests() const
{
    return m_requests;
}

QList<TrialSite::Login> TrialSite::logins() const
{
    return m_logins;
}

QList<TrialSite::Verification> TrialSite::verifications() const
{
    return m_verifications;
}

QList<TrialSite::Application> TrialSite::applications() const
{
    return m_applications;
}

// Empties the records but leaves the serial numbers running, so an answer still on its way can't
// be booked on a newer request.
void TrialSite::clearRecords()
{
    m_requests.clear();
    m_logins.clear();
    m_verifications.clear();
    m_applications.clear();
    // The byte counts must fall together with the lists; otherwise appendBounded() would drop new
    // records for bytes that are long gone.
    std::fill(std::begin(m_recordBytes), std::end(m_recordBytes), 0);
    // Requests still being answered count towards the new peak, so it starts from their number and
    // not from zero.
    m_peakUnderWay = m_underWay;
}

int TrialSite::peakUnderWay() const
{
    return m_peakUnderWay;
}

void TrialSite::setLatency(int ms)
{
    m_latencyMs = qMax(0, ms);
}

int TrialSite::latency() const
{
    return m_latencyMs;
}

// Setting a fault restarts the route's hit count, so every and firstOnly count from this call. A
// fault that does nothing removes the entry.
void TrialSite::setFault(Route route, const Fault& fault)
{
    m_faultHits.remove(route);
    if (fault.isNone())
        m_faults.remove(route);
    else
        m_faults.insert(route, fault);
}

TrialSite::Fault TrialSite::fault(Route route) const
{
    return m_faults.value(route);
}

void TrialSite::clearFaults()
{
    m_faults.clear();
    m_faultHits.clear();
}

void TrialSite::setErrorPageMode(bool on)
{
    m_errorPageMode = on;
}

bool TrialSite::errorPageMode() const
{
    return m_errorPageMode;
}

// 0 means that sessions don't expire. The count is kept for each session and includes applications
// that were turned down.
void TrialSite::setSessionExpiresAfter(int applications)
{
    m_sessionExpiresAfter = qMax(0, applications);
}

int TrialSite::sessionExpiresAfter() const
{
    return m_sessionExpiresAfter;
}

void TrialSite::setNotLoggedInAnswer(NotLoggedIn answer)
{
    m_notLoggedIn = answer;
}

TrialSite::NotLoggedIn TrialSite::notLoggedInAnswer() const
{
    return m_notLoggedIn;
}

void TrialSite::setNotLoggedInMessage(const QString& message)
{
    m_notLoggedInMessage = message;
}

QString TrialSite::notLoggedInMessage() const
{
    return m_notLoggedInMessage;
}

// The address ends up in Location headers and in the form's action, so an empty one becomes the
// root.
void TrialSite::setNotLoggedInAddress(const QString& address)
{
    m_notLoggedInAddress = address.isEmpty() ? QStringLiteral("/") : address;
}

QString TrialSite::notLoggedInAddress() const
{
    return m_notLoggedInAddress;
}

void TrialSite::setNotLoggedInStatus(int status)
{
    m_notLoggedInStatus = status;
}

int TrialSite::notLoggedInStatus() const
{
    return m_notLoggedInStatus;
}

void TrialSite::setNotLoggedInPageBytes(qint64 bytes)
{
    m_notLoggedInPageBytes = qBound<qint64>(0, bytes, kMaxPageBytes);
}

qint64 TrialSite::notLoggedInPageBytes() const
{
    return m_notLoggedInPageBytes;
}

void TrialSite::setItemPagesNeedLogin(bool on)
{
    m_itemPagesNeedLogin = on;
}

bool TrialSite::itemPagesNeedLogin() const
{
    return m_itemPagesNeedLogin;
}

void TrialSite::setListIgnoresPage(bool on)
{
    m_listIgnoresPage = on;
}

bool TrialSite::listIgnoresPage() const
{
    return m_listIgnoresPage;
}

void TrialSite::setLoginCaptcha(bool on)
{
    m_loginCaptcha = on;
}

bool TrialSite::loginCaptcha() const
{
    return m_loginCaptcha;
}

// Both ends are included and count the applications sent with a valid session since this call: 3
// and 5 refuse the third, fourth and fifth. A from of 0 turns the refusal off, and a to of 0
// leaves it without an end.
void TrialSite::setRefusal(int from, int to, const QString& message)
{
    m_refuseFrom = qMax(0, from);
    m_refuseTo = qMax(0, to);
    m_refusal = message;
    m_sessionApplications = 0;
}

// The name isn't checked here. If QStringEncoder doesn't know it, encodeInCharset() leaves the
// answers in UTF-8.
void TrialSite::setCharset(const QByteArray& charset)
{
    m_charset = charset;
}

QByteArray TrialSite::charset() const
{
    return m_charset;
}

void TrialSite::setPagerTotal(int pages)
{
    m_pagerTotal = qMax(0, pages);
}

int TrialSite::pagerTotal() const
{
    return m_pagerTotal;
}

void TrialSite::setPastEndRepeatsLast(bool on)
{
    m_pastEndRepeatsLast = on;
}

bool TrialSite::pastEndRepeatsLast() const
{
    return m_pastEndRepeatsLast;
}

void TrialSite::setPageOverlap(int items)
{
    m_pageOverlap = qMax(0, items);
}

int TrialSite::pageOverlap() const
{
    return m_pageOverlap;
}

// Measured against all sessions started so far, for all accounts together and including those
// before this call. After two logins a limit of 2 refuses the next one at once; 0 means no limit.
void TrialSite::setLoginLimit(int logins)
{
    m_loginLimit = qMax(0, logins);
}

int TrialSite::loginLimit() const
{
    return m_loginLimit;
}

void TrialSite::setNewItemLayout(bool on)
{
    m_newItemLayout = on;
}

bool TrialSite::newItemLayout() const
{
    return m_newItemLayout;
}

// Pages count from 1, so 0 matches none and turns this off.
void TrialSite::setEmptyListPage(int page)
{
    m_emptyListPage = qMax(0, page);
}

int TrialSite::emptyListPage() const
{
    return m_emptyListPage;
}

// The step starts with the matching login of number fromLogin. The count of matching logins isn't
// reset here, so earlier ones are included.
void TrialSite::setVerification(VerifyStep step, int fromLogin)
{
    m_verifyStep = step;
    m_verifyFrom = qMax(1, fromLogin);
}

TrialSite::VerifyStep TrialSite::verification() const
{
    return m_verifyStep;
}

int TrialSite::verificationFrom() const
{
    return m_verifyFrom;
}

// Prefers the code drawn last; once that login is settled, it gives the code of the first entry
// still pending. Empty when nothing is pending.
QString TrialSite::pendingCode() const
{
    if (const auto last = m_pending.constFind(m_lastPending); last != m_pending.constEnd())
        return last->code;
    return m_pending.isEmpty() ? QString() : m_pending.constBegin()->code;
}

// Forgets past applications as well, so each account can apply for each item again. The token
// counter runs on, which keeps an old cookie from matching a new session.
void TrialSite::resetSessions()
{
    m_sessions.clear();
    m_pending.clear();
    m_applied.clear();
}

// Read when a connection is accepted, so connections already open keep their old timeout.
void TrialSite::setIdleTimeout(int ms)
{
    m_idleMs = qMax(1, ms);
}

void TrialSite::setHeadTimeout(int ms)
{
    m_headMs = qMax(1, ms);
}

int TrialSite::openConnections() const
{
    return m_connections;
}

// Reading starts a new measurement: the peak goes back to 0.
qint64 TrialSite::takePeakStreamBacklog()
{
    return std::exchange(m_peakStreamBacklog, 0);
}

// These names are also what routeFromName() accepts, so they must differ from one another.
QString TrialSite::routeName(Route route)
{
    switch (route) {
    case Route::LoginPage: return QStringLiteral("login-page");
    case Route::LoginForm: return QStringLiteral("login-form");
    case Route::List: return QStringLiteral("list");
    case Route::Item: return QStringLiteral("item");
    case Route::Apply: return QStringLiteral("apply");
    case Route::Thumbnail: return QStringLiteral("thumbnail");
    }
    return QString();
}

std::optional<TrialSite::Route> TrialSite::routeFromName(const QString& name)
{
    // A new route must be added to this list too, or its name can't be turned back into a route.
    for (Route r : {Route::LoginPage, Route::LoginForm, Route::List, Route::Item, Route::Apply, Route::Thumbnail})
        if (routeName(r) == name)
            return r;
    return std::nullopt;
}

// Answers one request from start to end. A nonzero errorStatus means the request is answered with
// that error page straight away: no handler runs and no fault applies, but it is recorded like the
// others.
SiteHttp::Response TrialSite::respond(const SiteHttp::Request& in, int errorStatus)
{
    Request record;
    record.method = in.method;
    record.headers = in.headers;
    record.body = in.body;
    record.cookieHeader = in.header("Cookie");
    record.time = QDateTime::currentDateTime();
    // Started by the first request, so receivedMs and answeredMs count from there.
    if (!m_clock.isValid())
        m_clock.start();
    record.receivedMs = m_clock.elapsed();
    record.serial = ++m_requestSerial;
    // Includes this request, so one that arrives alone records 1. The count falls again in onSent.
    record.underWay = ++m_underWay;
    m_peakUnderWay = qMax(m_peakUnderWay, m_underWay);
    // The path is decoded for matching, while the query stays as sent, because decodeForm() has to
    // split it at its separators before decoding.
    const qsizetype q = in.target.indexOf('?');
    record.path = QUrl::fromPercentEncoding(q < 0 ? in.target : in.target.left(q));
    record.query = q < 0 ? QString() : QString::fromLatin1(in.target.mid(q + 1));

    SiteHttp::Response response;
    if (errorStatus != 0) {
        response = htmlResponse(errorStatus, SitePages::badRequestPage(errorStatus));
    } else {
        std::optional<Route> taken;
        // The handler runs in full before any fault is applied. A login or application therefore
        // takes effect even when its answer is then replaced, cut or lost.
        response = route(in, record.path, record.query, taken);
        if (taken && m_faults.contains(*taken)) {
            Fault f = m_faults.value(*taken);
            // A fault for every n-th request, or for the first n, leaves the others alone.
            const quint64 hit = ++m_faultHits[*taken];
            // With every at 3 the hits 3, 6, 9 are struck; with firstOnly at 2 the hits 1 and 2.
            // Both conditions must hold when both are set: every 3 and firstOnly 5 strike hit 3
            // alone.
            if ((f.every > 1 && hit % quint64(f.every) != 0) || (f.firstOnly > 0 && hit > quint64(f.firstOnly)))
                f = Fault();
            if (!f.redirectTo.isEmpty()) {
                // The redirect's own address is answered plainly, so a redirect never loops onto itself.
                const QUrl target = QUrl(rootUrl()).resolved(QUrl(f.redirectTo));
                // The query counts too: with a redirect to "/list-1.html?pg=2", page 1 is sent on
                // and page 2 is answered. Only the redirect is dropped, so a delay in the same
                // fault still applies.
                if (target.host() == address().toString() && target.port() == port()
                    && target.path() == record.path && target.query(QUrl::FullyEncoded) == record.query)
                    f.redirectTo.clear();
            }
            // Tested again, since the steps above may have left nothing of the fault.
            if (!f.isNone())
                applyFault(f, response);
        }
    }
    // Comes after the fault, so that a page put in by applyFault() is converted as well.
    encodeInCharset(response);
    const bool lost = response.delivery == SiteHttp::Delivery::Lost;
    record.status = lost ? 0 : response.status;
    // Added after applyFault(), which overwrites the delay: a fault of 200 ms and a general
    // latency of 50 ms make 250 ms.
    response.delayMs += m_latencyMs;
    // The connection may call this after the site is gone, hence the guarded pointer. The serial
    // is captured and not a position in m_requests, because trimming moves the records.
    response.onSent = [this, serial = record.serial, lost, alive = QPointer<TrialSite>(this)] {
        if (!alive)
            return;
        --m_underWay;
        // A lost answer no longer counts as under way, but it was not sent, so its record gets no
        // answer time.
        if (lost)
            return;
        // Searched from the newest end, where the record most likely is. If it was trimmed or
        // cleared meanwhile, nothing is found and nothing is done.
        for (auto it = m_requests.rbegin(); it != m_requests.rend(); ++it) {
            if (it->serial == serial) {
                it->answeredMs = m_clock.elapsed();
                break;
            }
        }
    };
    // Filed before the response goes back to the connection, so receivers of requestHandled see
    // the record before its answer time is filled in.
    appendBounded(m_requests, m_recordBytes[0], record);
    emit requestHandled(record);
    return response;
}

// Chooses the handler by path and method. Only the six routes that can carry a fault set taken;
// style sheet, script, rank, logout, verification and refused methods leave it empty and so stay
// free of faults.
SiteHttp::Response TrialSite::route(const SiteHttp::Request& in, const QString& path, const QString& query,
                                    std::optional<Route>& taken)
{
    // At most nine digits, so an id taken from a path fits an int: 999999999 is below 2147483647.
    static const QRegularExpression itemPath(QStringLiteral("^/(\\d{1,9})\\.html$"));
    static const QRegularExpression thumbPath(QStringLiteral("^/thumb/(\\d{1,9})\\.png$"));
    const bool read = in.method == "GET" || in.method == "HEAD";

    if (path == QLatin1String("/")) {
        if (read) {
            taken = Route::LoginPage;
            return loginPage(in);
        }
        if (in.method == "POST") {
            taken = Route::LoginForm;
            return loginForm(in);
        }
        return methodNotAllowed("GET, HEAD, POST");
    }
    if (path == QLatin1String("/verify")) {
        if (in.method != "POST")
            return methodNotAllowed("POST");
        return verify(in);
    }
    if (path == QLatin1String("/Home/Apply")) {
        if (in.method != "POST")
            return methodNotAllowed("POST");
        taken = Route::Apply;
        return apply(in);
    }
    // Separates a wrong method on an existing page (405) from an unknown address (404). A new page
    // that is only read must be added here, or other methods would reach its handler.
    const bool known = path == QLatin1String("/list-1.html") || itemPath.match(path).hasMatch()
        || thumbPath.match(path).hasMatch() || path == QLatin1String("/css/site.css")
        || path == QLatin1String("/js/site.js") || path == QLatin1String("/rank.html")
        || path == QLatin1String("/logout.html") || path == QLatin1String("/verify.png");
    if (known && !read)
        return methodNotAllowed("GET, HEAD");
    if (path == QLatin1String("/list-1.html")) {
        taken = Route::List;
        return listPage(in, query);
    }
    if (const auto m = itemPath.match(path); m.hasMatch()) {
        taken = Route::Item;
        return itemPage(in, m.captured(1));
    }
    if (const auto m = thumbPath.match(path); m.hasMatch()) {
        taken = Route::Thumbnail;
        return thumbnail(m.captured(1));
    }
    if (path == QLatin1String("/css/site.css")) {
        SiteHttp::Response r;
        r.setHeader("Content-Type", "text/css; charset=utf-8");
        r.body = SitePages::styleSheet();
        return r;
    }
    if (path == QLatin1String("/js/site.js")) {
        SiteHttp::Response r;
        r.setHeader("Content-Type", "application/javascript; charset=utf-8");
        r.body = SitePages::script();
        return r;
    }
    // Sort kind 4 in direction 1 puts the most applied for items first; the page shows the top 30.
    if (path == QLatin1String("/rank.html"))
        return htmlResponse(200, SitePages::rankPage(rootUrl(), viewer(in), listed(0, 4, 1).mid(0, 30)));
    if (path == QLatin1String("/logout.html"))
        return logout(in);
    if (path == QLatin1String("/verify.png")) {
        // The picture beside the code, drawn from it: what a person sees only when pictures load.
        SiteHttp::Response r;
        r.setHeader("Content-Type", "image/png");
        r.setHeader("Cache-Control", "no-cache");
        // A login waiting for verification goes before a captcha form.
        QString token = pendingToken(in.header("Cookie"));
        if (token.isEmpty())
            token = pendingToken(in.header("Cookie"), true);
        // value() and not the index operator, so that asking for the picture can't create a
        // pending entry.
        r.body = SitePages::thumbnailPng(m_pending.value(token).code);
        return r;
    }
    return htmlResponse(404, SitePages::notFoundPage());
}

// The account behind the request's session cookie, or nothing when the session is unknown or
// ended.
std::optional<TrialSite::Account> TrialSite::viewer(const SiteHttp::Request& in) const
{
    const QString token = sessionToken(in.header("Cookie"));
    if (token.isEmpty())
        return std::nullopt;
    return account(m_sessions.value(token).account);
}

// Returns the first session cookie that names a live session, so a stale cookie of the same name
// in front of it does no harm. Empty means not logged in.
QString TrialSite::sessionToken(const QByteArray& cookieHeader) const
{
    for (const auto& [name, value] : parseCookies(cookieHeader))
        if (name == kSessionCookie && m_sessions.contains(QString::fromLatin1(value)))
            return QString::fromLatin1(value);
    return QString();
}

// Derived from the seed and a counter, so the same seed and the same sequence of calls give the
// same tokens. The counter is shared with drawCode() and goes up on each use, so no input repeats.
QString TrialSite::newSessionToken()
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(m_seed) + ':' + QByteArray::number(++m_sessionCounter) + ":session");
    return QString::fromLatin1(hash.result().toHex().left(32));
}

// Captcha forms and verification steps share one cookie name and one map. The captcha flag keeps
// them apart, so a token given out for a form can't pass as a login that already had the right
// password.
QString TrialSite::pendingToken(const QByteArray& cookieHeader, bool captcha) const
{
    for (const auto& [name, value] : parseCookies(cookieHeader)) {
        if (name != kVerifyCookie)
            continue;
        const auto it = m_pending.constFind(QString::fromLatin1(value));
        if (it != m_pending.constEnd() && it->captcha == captcha)
            return it.key();
    }
    return QString();
}

QString TrialSite::drawCode(const QString& token)
{
    // A new code for each page that asks afresh, drawn from the seed.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::number(m_seed) + ':' + QByteArray::number(++m_sessionCounter) + ":code");
    const QByteArray digest = hash.result();
    // Remembered for pendingCode(), which reports the newest code.
    m_lastPending = token;
    // The first two digest bytes give 0 to 65535, the remainder 0 to 8999, so the code always has
    // four digits. Bytes 0x12 and 0x34 make 4660 and the code 5660.
    return QString::number(1000 + (quint8(digest[0]) << 8 | quint8(digest[1])) % 9000);
}

SiteHttp::Response TrialSite::loginPage(const SiteHttp::Request& in)
{
    if (m_errorPageMode)
        return htmlResponse(200, SitePages::errorPage(500));
    // A login that waits for its verification sees that page until it is answered, and one
    // asked for a picture code sees the form with it.
    if (!viewer(in)) {
        if (const QString token = pendingToken(in.header("Cookie")); !token.isEmpty())
            return verifyPage(token, QString());
        // Passes false for a fresh code, so reloading the form keeps the code shown before. A
        // first visit has no token and gets the plain form; loginForm() hands out a code when a
        // post comes without one.
        if (m_loginCaptcha)
            if (const QString token = pendingToken(in.header("Cookie"), true); !token.isEmpty())
                return captchaLoginPage(token, QStringLiteral("请输入验证码"), false);
    }
    return htmlResponse(200, SitePages::loginPage(rootUrl(), viewer(in), QString(), listed(0, 4, 1).mid(0, 10)));
}

// Checks a login post in a fixed order: form, error page mode, captcha, limit, verification,
// password. Every outcome is recorded and announced, a malformed form included.
SiteHttp::Response TrialSite::loginForm(const SiteHttp::Request& in)
{
    Login login;
    login.rawBody = in.body;
    login.contentLength = in.contentLength;
    login.contentType = in.header("Content-Type");
    login.cookieHeader = in.header("Cookie");
    login.time = QDateTime::currentDateTime();
    QList<QPair<QString, QString>> fields;
    login.wellFormed = SiteHttp::decodeForm(in.body, fields);
    login.username = SiteHttp::formValue(fields, QStringLiteral("username"));
    login.password = SiteHttp::formValue(fields, QStringLiteral("password"));
    login.type = SiteHttp::formValue(fields, QStringLiteral("type"));
    login.code = SiteHttp::formValue(fields, QStringLiteral("code")).trimmed();

    SiteHttp::Response response;
    if (!login.wellFormed) {
        response = htmlResponse(400, SitePages::badRequestPage(400));
    } else if (m_errorPageMode) {
        response = htmlResponse(200, SitePages::errorPage(500));
    } else {
        const auto match = account(login.username);
        QString captchaToken;
        bool captchaPassed = true;
        if (m_loginCaptcha) {
            captchaToken = pendingToken(login.cookieHeader, true);
            // An empty code fails even against an entry whose own code is still empty.
            captchaPassed = !captchaToken.isEmpty() && !login.code.isEmpty() && login.code == m_pending.value(captchaToken).code;
            login.captchaAsked = !captchaPassed;
        }
        // The form again with a notice; under the captcha with a new code, as each code serves one post.
        auto formAgain = [&](const QString& notice) {
            if (m_loginCaptcha)
                return captchaLoginPage(captchaToken, notice, true);
            return htmlResponse(200, SitePages::loginPage(rootUrl(), std::nullopt, notice, listed(0, 4, 1).mid(0, 10)));
        };
        // Three things must agree besides the captcha: a known name, its exact password and type
        // "1".
        login.accepted = captchaPassed && match && match->password == login.password && login.type == QLatin1String("1");
        // Only a login that would otherwise succeed can hit the limit; a wrong password still gets
        // its usual notice.
        const bool overLimit = login.accepted && m_loginLimit > 0 && m_acceptedLogins >= m_loginLimit;
        if (overLimit)
            login.accepted = false;
        // A failed captcha is reported first, so its notice says nothing about whether name and
        // password were right.
        if (!captchaPassed) {
            response = formAgain(QStringLiteral("请输入验证码"));
        } else if (overLimit) {
            // The increment runs only while a step is set, and the branch below counts when none
            // is. Each matching login is thus counted once. With m_verifyFrom at 3 two logins
            // pass, and the third and later ones are asked.
            response = formAgain(QStringLiteral("登录次数过多，请稍后再试"));
        } else if (login.accepted && m_verifyStep != VerifyStep::None && ++m_matchedLogins >= m_verifyFrom) {
            // The password was right, but no session exists until verify() passes, so the record
            // doesn't call the login accepted.
            login.accepted = false;
            login.verificationAsked = true;
            // The captcha entry is used up. Its cookie needs no clearing, as the one set below has
            // the same name and replaces it.
            m_pending.remove(captchaToken);
            const QString token = newSessionToken();
            // The code is left empty for verifyPage() to draw.
            m_pending.insert(token, Pending{match->name, QString()});
            response = verifyPage(token, QString());
            response.headers.append({"Set-Cookie", QByteArray(kVerifyCookie) + '=' + token.toLatin1() + "; Path=/; HttpOnly"});
        } else if (login.accepted) {
            if (m_verifyStep == VerifyStep::None)
                ++m_matchedLogins;
            // The account is passed in directly, because this request carries no session cookie
            // yet and viewer() would find nobody.
            response = startSession(match->name, htmlResponse(200, SitePages::loginPage(rootUrl(), match, QString(),
                                                                                       listed(0, 4, 1).mid(0, 10))));
            // The cookie is cleared only if a captcha entry existed; with the captcha off the
            // token is empty and nothing is removed.
            if (m_pending.remove(captchaToken))
                response.headers.append({"Set-Cookie", QByteArray(kVerifyCookie) + "=; Path=/; Max-Age=0; HttpOnly"});
        } else {
            response = formAgain(QStringLiteral("用户名或密码错误"));
        }
    }
    appendBounded(m_logins, m_recordBytes[1], login);
    emit loginReceived(login);
    return response;
}

// Opens a session on a response that is otherwise finished and counts it towards the login limit.
// The cookie is appended, not set, since the response from verify() already carries a Set-Cookie
// that must survive.
SiteHttp::Response TrialSite::startSession(const QString& account, SiteHttp::Response response)
{
    ++m_acceptedLogins;
    const QString token = newSessionToken();
    m_sessions.insert(token, Session{account, 0});
    response.headers.append({"Set-Cookie", QByteArray(kSessionCookie) + '=' + token.toLatin1() + "; Path=/; HttpOnly"});
    return response;
}

// The token must be in m_pending already, as the index operator would otherwise create an entry
// without an account. The callers pass one they have just found or inserted.
SiteHttp::Response TrialSite::verifyPage(const QString& token, const QString& notice)
{
    Pending& pending = m_pending[token];
    // Drawn only when missing, so a reload shows the same code. In slider mode a code is drawn too
    // but not shown.
    if (pending.code.isEmpty())
        pending.code = drawCode(token);
    const bool slider = m_verifyStep == VerifyStep::Slider;
    return htmlResponse(200, SitePages::verifyPage(slider ? QString() : pending.code, notice));
}

// With an empty token it opens a captcha entry and sets its cookie; with a known one it keeps both
// and changes the code at most.
SiteHttp::Response TrialSite::captchaLoginPage(QString token, const QString& notice, bool freshCode)
{
    QByteArray cookie;
    if (token.isEmpty()) {
        token = newSessionToken();
        m_pending.insert(token, Pending{QString(), QString(), true});
        cookie = QByteArray(kVerifyCookie) + '=' + token.toLatin1() + "; Path=/; HttpOnly";
    }
    // drawCode() doesn't touch m_pending, so the reference is still good when the page is built.
    Pending& pending = m_pending[token];
    if (freshCode || pending.code.isEmpty())
        pending.code = drawCode(token);
    SiteHttp::Response r = htmlResponse(200, SitePages::loginPage(rootUrl(), std::nullopt, notice, listed(0, 4, 1).mid(0, 10),
                                                                  QStringLiteral("/"), pending.code));
    if (!cookie.isEmpty())
        r.headers.append({"Set-Cookie", cookie});
    return r;
}

// Settles a login that waits for its verification: a pass turns the pending entry into a session,
// a failure shows the page again. A malformed form gets a 400 and is not recorded.
SiteHttp::Response TrialSite::verify(const SiteHttp::Request& in)
{
    Verification record;
    record.cookieHeader = in.header("Cookie");
    record.time = QDateTime::currentDateTime();
    QList<QPair<QString, QString>> fields;
    if (!SiteHttp::decodeForm(in.body, fields))
        return htmlResponse(400, SitePages::badRequestPage(400));
    record.code = SiteHttp::formValue(fields, QStringLiteral("code")).trimmed();
    record.slider = SiteHttp::formValue(fields, QStringLiteral("slider"));
    const QString token = pendingToken(record.cookieHeader);
    SiteHttp::Response response;
    if (token.isEmpty()) {
        // Nothing waits: back to the login page.
        response = htmlResponse(302, SitePages::redirectBody(QStringLiteral("/")));
        response.setHeader("Location", "/");
    } else {
        Pending& pending = m_pending[token];
        // The slider passes by the word "done". A typed code must match and must not be empty.
        record.passed = m_verifyStep == VerifyStep::Slider ? record.slider == QLatin1String("done")
                                                           : !record.code.isEmpty() && record.code == pending.code;
        if (record.passed) {
            // Copied first, because removing the entry ends the reference to it.
            const QString account = pending.account;
            m_pending.remove(token);
            response = htmlResponse(302, SitePages::redirectBody(QStringLiteral("/")));
            response.setHeader("Location", "/");
            response.headers.append({"Set-Cookie", QByteArray(kVerifyCookie) + "=; Path=/; Max-Age=0; HttpOnly"});
            response = startSession(account, response);
        } else {
            // Emptying the code makes verifyPage() draw another, so each code serves one try. The
            // token and its cookie stay the same.
            pending.code.clear();
            response = verifyPage(token, m_verifyStep == VerifyStep::Slider ? QStringLiteral("请拖动滑块完成验证")
                                                                            : QStringLiteral("验证码错误，请重新输入"));
        }
    }
    appendBounded(m_verifications, m_recordBytes[3], record);
    return response;
}

// Logs everybody out but, unlike resetSessions(), keeps the pending logins and the past
// applications.
void TrialSite::endSessions()
{
    m_sessions.clear();
}

// Ends this session only; others of the same account go on. The cookie is cleared even when it
// named no live session.
SiteHttp::Response TrialSite::logout(const SiteHttp::Request& in)
{
    const QString token = sessionToken(in.header("Cookie"));
    if (!token.isEmpty())
        m_sessions.remove(token);
    SiteHttp::Response r = htmlResponse(302, SitePages::redirectBody(QStringLiteral("/")));
    r.setHeader("Location", "/");
    r.headers.append({"Set-Cookie", QByteArray(kSessionCookie) + "=; Path=/; Max-Age=0; HttpOnly"});
    return r;
}

SiteHttp::Response TrialSite::listPage(const SiteHttp::Request& in, const QString& query)
{
    QList<QPair<QString, QString>> fields;
    if (!SiteHttp::decodeForm(query.toLatin1(), fields))
        return htmlResponse(400, SitePages::badRequestPage(400));
    // Missing, unreadable and out of range values all give the fallback: sort=9 is answered as
    // sort 1.
    auto number = [&fields](const char* name, int fallback, int low, int high) {
        bool ok = false;
        const int v = SiteHttp::formValue(fields, QLatin1String(name)).trimmed().toInt(&ok);
        return ok && v >= low && v <= high ? v : fallback;
    };
    SitePages::ListView view;
    view.direction = number("order", 1, 1, 2);
    view.sortKind = number("sort", 1, 1, 4);
    view.page = m_listIgnoresPage ? 1 : number("pg", 1, 1, std::numeric_limits<int>::max());
    const QString cate = SiteHttp::formValue(fields, QStringLiteral("cate")).trimmed();
    // An empty cate means all categories, while one that isn't a number or lies outside 0 to 10
    // lists nothing. Both bad cases are shown as category 0.
    bool ok = true;
    const int category = cate.isEmpty() ? 0 : cate.toInt(&ok);
    const QList<Item> all = ok ? listed(category, view.sortKind, view.direction) : QList<Item>();
    view.category = ok && category >= 0 && category <= 10 ? category : 0;
    view.total = int(all.size());
    const int realPages = int((all.size() + m_itemsPerPage - 1) / m_itemsPerPage);
    // The claimed number of pages is used only when something is listed, so an empty category
    // still has no pager.
    view.pageCount = realPages > 0 && m_pagerTotal > 0 ? m_pagerTotal : realPages;
    // Beyond the last real page the last one can be repeated. view.page keeps the number asked
    // for, so the page still claims to be that one.
    const int shown = view.page > realPages && m_pastEndRepeatsLast ? realPages : view.page;
    if (shown <= realPages && view.page != m_emptyListPage) {
        const qsizetype from = qsizetype(shown - 1) * m_itemsPerPage;
        // With 20 items a page and an overlap of 5, page 3 starts at 35 instead of 40 and holds 25
        // items. The overlap can't reach back beyond the first item, and page 1 has none.
        const qsizetype overlap = shown > 1 ? qMin<qsizetype>(m_pageOverlap, from) : 0;
        view.items = all.mid(from - overlap, m_itemsPerPage + overlap);
    }
    return htmlResponse(200, SitePages::listPage(rootUrl(), viewer(in), view));
}

SiteHttp::Response TrialSite::itemPage(const SiteHttp::Request& in, const QString& id)
{
    // Tested before the item is looked up, so an unknown id is sent to the login too. With "/" as
    // the address, item 123 leads to "/?ReturnUrl=%2F123.html".
    if (m_itemPagesNeedLogin && !viewer(in)) {
        const QString& to = m_notLoggedInAddress;
        const QString location = to + (to.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?'))
            + QStringLiteral("ReturnUrl=")
            + QString::fromLatin1(QUrl::toPercentEncoding(QLatin1Char('/') + id + QStringLiteral(".html")));
        SiteHttp::Response r = htmlResponse(302, SitePages::redirectBody(location));
        r.setHeader("Location", location.toUtf8());
        return r;
    }
    const auto found = item(id);
    if (!found)
        return htmlResponse(404, SitePages::notFoundPage());
    QList<Item> related;
    // Takes the newest items of the same category, without the item itself, and stops at eight.
    for (const Item& other : listed(found->category, 1, 1)) {
        if (other.id != id)
            related.append(other);
        if (related.size() == 8)
            break;
    }
    SiteHttp::Response r = htmlResponse(200, m_newItemLayout ? SitePages::itemPageNewLayout(rootUrl(), viewer(in), *found)
                                                             : SitePages::itemPage(rootUrl(), viewer(in), *found, related));
    r.headers.append({"Set-Cookie", "viewed=" + id.toLatin1() + "; Path=/"});
    return r;
}

// Takes one application and records it exactly once on each path, malformed and not logged in
// included. The result shows in the answer's JSON, not in its status.
SiteHttp::Response TrialSite::apply(const SiteHttp::Request& in)
{
    Application app;
    app.rawBody = in.body;
    app.contentLength = in.contentLength;
    app.contentType = in.header("Content-Type");
    app.cookieHeader = in.header("Cookie");
    app.time = QDateTime::currentDateTime();
    QList<QPair<QString, QString>> fields;
    app.wellFormed = SiteHttp::decodeForm(in.body, fields);
    app.applyType = SiteHttp::formValue(fields, QStringLiteral("applyType"));
    app.id = SiteHttp::formValue(fields, QStringLiteral("id"));
    app.leaveMessage = SiteHttp::formValue(fields, QStringLiteral("leaveMessage"));
    app.taobao = SiteHttp::formValue(fields, QStringLiteral("taobao"));

    SiteHttp::Response response;
    if (!app.wellFormed) {
        response = htmlResponse(400, SitePages::badRequestPage(400));
    } else {
        const QString token = sessionToken(app.cookieHeader);
        if (token.isEmpty()) {
            app.message = m_notLoggedInMessage;
            // These answers are no JSON and return early, so they must record and announce the
            // application themselves.
            if (m_notLoggedIn != NotLoggedIn::Json) {
                appendBounded(m_applications, m_recordBytes[2], app);
                emit applicationReceived(app);
                // The page is still UTF-8 here and is converted later in respond(), so the charset
                // is passed for the length to be counted in it.
                if (m_notLoggedIn == NotLoggedIn::LoginPage)
                    return htmlResponse(200, SitePages::withLongFooter(
                                                 SitePages::loginPage(rootUrl(), std::nullopt, app.message,
                                                                      listed(0, 4, 1).mid(0, 10), m_notLoggedInAddress),
                                                 m_notLoggedInPageBytes, m_charset));
                if (m_notLoggedIn == NotLoggedIn::Status)
                    return htmlResponse(m_notLoggedInStatus, SitePages::errorPage(m_notLoggedInStatus));
                SiteHttp::Response r = htmlResponse(302, SitePages::redirectBody(m_notLoggedInAddress));
                r.setHeader("Location", m_notLoggedInAddress.toUtf8());
                return r;
            }
        } else {
            // sessionToken() returned the token, so the entry exists. The reference must not be
            // used after the session is removed below.
            Session& s = m_sessions[token];
            app.account = s.account;
            // The line break keeps the two parts apart: account "a1" with item "23" doesn't match
            // "a12" with "3".
            const QString key = s.account + QLatin1Char('\n') + app.id;
            // Counts over all sessions together, as the range given to setRefusal() does, unlike
            // s.applications.
            const int number = ++m_sessionApplications;
            // Checked first, so a refused application isn't marked as made and can succeed later.
            if (m_refuseFrom > 0 && number >= m_refuseFrom && (m_refuseTo == 0 || number <= m_refuseTo)) {
                app.message = m_refusal;
            } else if (!m_index.contains(app.id)) {
                app.message = QStringLiteral("商品不存在");
            } else if (m_applied.contains(key)) {
                app.message = QStringLiteral("您已申请过该商品");
            } else {
                m_applied.insert(key);
                app.accepted = true;
                app.message = QStringLiteral("申请成功");
            }
            // Refused, unknown and repeated applications count as well. With a limit of 3 the
            // third still gets its proper answer, and the fourth is treated as not logged in.
            ++s.applications;
            if (m_sessionExpiresAfter > 0 && s.applications >= m_sessionExpiresAfter)
                m_sessions.remove(token);
        }
        response.setHeader("Content-Type", "application/json; charset=utf-8");
        response.setHeader("Cache-Control", "no-cache");
        response.body = applyAnswer(app.accepted, app.message);
    }
    appendBounded(m_applications, m_recordBytes[2], app);
    emit applicationReceived(app);
    return response;
}

// Unknown ids stop here, so requests can't fill the thumbnail cache with more than the catalogue
// holds.
SiteHttp::Response TrialSite::thumbnail(const QString& id)
{
    if (!m_index.contains(id))
        return htmlResponse(404, SitePages::notFoundPage());
    SiteHttp::Response r;
    r.setHeader("Content-Type", "image/png");
    r.setHeader("Cache-Control", "max-age=86400");
    r.body = thumbnailPng(id);
    return r;
}

// Converts a text answer and rewrites its label. Only a Content-Type that says charset=utf-8
// qualifies, which leaves pictures and the gateway page as they are.
void TrialSite::encodeInCharset(SiteHttp::Response& response) const
{
    if (m_charset.isEmpty())
        return;
    for (auto& [name, value] : response.headers) {
        if (name.compare("Content-Type", Qt::CaseInsensitive) != 0 || !value.toLower().contains("charset=utf-8"))
            continue;
        QStringEncoder encoder(m_charset.constData());
        if (!encoder.isValid())
            return;
        QString text = QString::fromUtf8(response.body);
        // The page's own meta tag must name the same charset as the header, or the two would
        // contradict each other.
        text.replace(QLatin1String("<meta charset=\"utf-8\">"), QStringLiteral("<meta charset=\"%1\">").arg(QLatin1String(m_charset)));
        response.body = encoder.encode(text);
        const qsizetype at = value.toLower().indexOf("charset=utf-8");
        // 13 is the length of "charset=utf-8", and what follows it is kept. With GBK, "text/html;
        // charset=utf-8" becomes "text/html; charset=GBK".
        value = value.left(at) + "charset=" + m_charset + value.mid(at + 13);
        return;
    }
}

// Works in three stages: at most one replacement of the content, then the zero byte, then the way
// of delivery. Faults of different stages combine; within a stage the first one tested wins.
void TrialSite::applyFault(const Fault& fault, SiteHttp::Response& response) const
{
    // Cookies the handler set still travel: the request was handled as usual.
    SiteHttp::Headers cookies;
    for (const auto& header : response.headers)
        if (header.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            cookies.append(header);
    // Starts from an empty response, so apart from the cookies no header of the handler, such as
    // its Location, is carried over.
    auto replace = [&](int status, const QByteArray& contentType, const QByteArray& body) {
        SiteHttp::Response r;
        r.status = status;
        r.setHeader("Content-Type", contentType);
        r.headers += cookies;
        r.body = body;
        response = r;
    };
    if (!fault.redirectTo.isEmpty()) {
        replace(302, kHtml, SitePages::redirectBody(fault.redirectTo));
        response.setHeader("Location", fault.redirectTo.toUtf8());
    } else if (fault.httpStatus != 0) {
        replace(fault.httpStatus, kHtml, SitePages::withLongFooter(SitePages::errorPage(fault.httpStatus), fault.bodyBytes, m_charset));
    } else if (fault.gatewayStatus != 0) {
        // No charset in the type, so encodeInCharset() passes this page by.
        replace(fault.gatewayStatus, "text/html", SitePages::gatewayPage(fault.gatewayStatus, fault.bodyBytes));
    } else if (fault.nonJson) {
        replace(200, kHtml, SitePages::withLongFooter(SitePages::errorPage(500), fault.bodyBytes, m_charset));
    } else if (fault.emptyBody) {
        // Keeps the handler's headers, so the answer looks normal but for its missing body.
        response.status = 200;
        response.body.clear();
    }
    // After the replacements, so that the byte goes into the body that is really sent.
    if (fault.zeroByte)
        response.body.insert(SiteHttp::cutPoint(response.body), '\0');
    // Endless goes before a huge body, that before an answer that stays open, and that before one
    // cut short. A streamBytes of -1 stands for no end.
    if (fault.endless) {
        response.delivery = SiteHttp::Delivery::Stream;
        response.streamBytes = -1;
    } else if (fault.hugeBytes > 0) {
        response.delivery = SiteHttp::Delivery::Stream;
        response.streamBytes = fault.hugeBytes;
    } else if (fault.neverComplete)
        response.delivery = SiteHttp::Delivery::CutAndHold;
    else if (fault.truncateBody)
        response.delivery = SiteHttp::Delivery::CutAndClose;
    // Last, since a lost answer overrides every other way of delivery.
    if (fault.loseAnswer)
        response.delivery = SiteHttp::Delivery::Lost;
    // Overwrites the handler's delay; respond() adds the general latency afterwards.
    response.delayMs = qMax(0, fault.latencyMs);
}
