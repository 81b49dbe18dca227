#include "core/session/websession.h"
#include "core/net/netlimits.h"
#include "core/net/sitecall.h"
#include "core/platform/processmemory.h"
#include "core/session/enginepage.h"
#include "core/session/sessioncookiejar.h"
#include "core/text/charset.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QSet>

#include <utility>

namespace {
// setContent() hands the page over as a data address, which the engine refuses past 2 MB.
constexpr qsizetype kViewContentMaxBytes = 2 * 1000 * 1000;

// Form encoding of one value: UTF-8, percent-encoded except the unreserved characters.
QByteArray formValue(const QString& value)
{
    return value.toUtf8().toPercentEncoding();
}

const QList<QPair<QByteArray, QByteArray>> kFormHeaders = {
    {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8")},
    {QByteArrayLiteral("Connection"), QByteArrayLiteral("Keep-Alive")},
};

// Why the site was not reached, as the login says it: refused, closed, or silent for how long.
QString reachWords(const SiteAnswer& answer, int limitMs)
{
    switch (answer.transport) {
    case SiteAnswer::Transport::Refused:
        return answer.error.contains(QLatin1String("not found"), Qt::CaseInsensitive) ? QStringLiteral("host not found")
                                                                                      : QStringLiteral("connection refused");
    case SiteAnswer::Transport::TimedOut:
        return QStringLiteral("no answer within %1 s").arg(limitMs / 1000.0);
    case SiteAnswer::Transport::Broken:
        return QStringLiteral("connection closed before an answer");
    default:
        return answer.transportWhy();
    }
}

// Sessions that started the engine: they must go before it shuts down with the application.
QSet<WebSession*>& withEngine()
{
    static QSet<WebSession*> sessions;
    return sessions;
}
}

WebSession::WebSession(QObject* parent, SiteAddresses site, QString user, QString passwd, QString taobao)
    : WebSession(parent, std::move(site), std::move(user), std::move(passwd), std::move(taobao), Start::Password)
{
}

WebSession* WebSession::resume(QObject* parent, SiteAddresses site, QString user, QString passwd, QString taobao,
                               const QList<QNetworkCookie>& cookies)
{
    auto* session = new WebSession(parent, std::move(site), std::move(user), std::move(passwd), std::move(taobao), Start::Kept);
    session->m_kept = cookies;
    return session;
}

WebSession* WebSession::byHand(QObject* parent, SiteAddresses site, QString user, QString taobao)
{
    return new WebSession(parent, std::move(site), std::move(user), QString(), std::move(taobao), Start::ByHand);
}

WebSession::WebSession(QObject* parent, SiteAddresses site, QString user, QString passwd, QString taobao, Start start)
    : QObject(parent)
    , m_site(std::move(site))
    , m_user(std::move(user))
    , m_passwd(std::move(passwd))
    , m_taobao(std::move(taobao))
    , m_byHand(start == Start::ByHand)
{
    m_manager = new QNetworkAccessManager(this);
    // Nothing the session sends follows a redirect unless the request checked its target is
    // this site (SiteCall): the session's cookies never go to another host.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The jar reaches the engine's cookie store once the engine runs; what it holds by then
    // is handed over before the page loads anything.
    m_jar = new SessionCookieJar(this);
    m_manager->setCookieJar(m_jar);
    m_jar->setParent(this);
    connect(m_jar, &SessionCookieJar::changed, this, &WebSession::cookiesChanged);
    m_loginDeadline.setSingleShot(true);
    connect(&m_loginDeadline, &QTimer::timeout, this, [this] {
        if (m_loginState != LoginState::Pending || m_handedOff)
            return;
        qDebug() << "login_no_answer" << NetLimits::current().loginMs;
        m_loginTimedOut = true;
        if (m_page && m_loginLoad != 0) {
            m_loginLoad = 0;
            m_page->stop();
        }
        failLogin(Failure::NoAnswer);
    });
    m_handOffWatch.setInterval(1000);
    connect(&m_handOffWatch, &QTimer::timeout, this, &WebSession::watchHandOff);
    m_memoryWatch.setInterval(NetLimits::kEngineWatchMs);
    connect(&m_memoryWatch, &QTimer::timeout, this, &WebSession::watchMemory);
    switch (start) {
    case Start::Password:
        m_loginDeadline.start(NetLimits::current().loginMs);
        sendLogin();
        break;
    case Start::Kept:
        // From the event loop: whoever made the session connects to its signals first.
        m_loginState = LoginState::Resuming;
        QTimer::singleShot(0, this, &WebSession::resumeKept);
        break;
    case Start::ByHand:
        break;
    }
}

WebSession::~WebSession()
{
    withEngine().remove(this);
    if (m_page)
        Q_EMIT pageClosing();
    m_page.reset();
}

void WebSession::resumeKept()
{
    if (m_retired || m_loginState != LoginState::Resuming)
        return;
    m_jar->restore(m_kept, QUrl(m_site.loginUrl));
    m_kept.clear();
    checkLogin(this, [this](LoginPage::Check check) {
        if (m_loginState != LoginState::Resuming)
            return;   // handed to a person meanwhile
        qDebug() << "kept_session" << int(check);
        m_loginState = LoginState::Pending;
        switch (check) {
        case LoginPage::Check::LoggedIn:
            succeed(QString());
            return;
        case LoginPage::Check::LoggedOut:
            failLogin(Failure::Expired);
            return;
        case LoginPage::Check::Unknown:
            // The site did not say: the kept session may well be alive.
            failLogin(Failure::Unreachable, m_failureDetail);
            return;
        }
    });
}

bool WebSession::startEngine()
{
    if (m_page)
        return true;
    qDebug() << "browser_engine_start";
    m_page = EnginePage::create(m_jar);
    if (!m_page)
        return false;
    static bool releaseRegistered = false;
    if (!releaseRegistered) {
        qAddPostRoutine([] {
            const QSet<WebSession*> left = std::exchange(withEngine(), {});
            for (WebSession* session : left)
                delete session;
        });
        releaseRegistered = true;
    }
    withEngine().insert(this);
    connect(m_page.get(), &EnginePage::loadFinished, this, &WebSession::engineLoadFinished);
    return true;
}

WebSession::Hold::Hold(WebSession* session)
    : m_session(session)
{
    if (m_session)
        ++m_session->m_busy;
}

WebSession::Hold::~Hold()
{
    if (m_session)
        m_session->released();
}

void WebSession::released()
{
    if (--m_busy == 0 && m_retired)
        deleteLater();
}

void WebSession::retire()
{
    // Whoever still holds this session (a run) keeps it to its end; those that let it go cut
    // their own connections.
    m_retired = true;
    Q_EMIT retired();
    if (m_busy == 0)
        deleteLater();
}

void WebSession::sendLogin()
{
    SiteRequest request;
    request.url = QUrl(m_site.loginUrl);
    request.method = QByteArrayLiteral("POST");
    request.body = "username=" + formValue(m_user) + "&password=" + formValue(m_passwd) + "&type=1";
    request.headers = kFormHeaders;
    request.limitMs = NetLimits::current().loginReplyMs;
    request.maxBytes = NetLimits::current().loginReplyMaxBytes;
    SiteCall::start(m_manager, request, this, [this](const SiteAnswer& reply) {
        if (m_loginState != LoginState::Pending || m_handedOff)
            return;
        // The reply's body decides nothing and its cookies came with its headers: one cut at
        // its cap or deadline after them still leaves the page to judge. Without even a status
        // the site has not answered.
        if (reply.httpStatus == 0) {
            const QString why = reachWords(reply, NetLimits::current().loginReplyMs);
            qDebug() << "login reply: no answer" << why;
            failLogin(Failure::Unreachable, why);
            return;
        }
        fetchLoggedInPage();
    });
}

void WebSession::fetchLoggedInPage()
{
    // The site's own page at the login address decides, fetched only now so the site already
    // knows the login. HTML that shows the markers as it comes is the answer, and no engine
    // starts (its start holds this thread for a tenth of a second or more); any other page is
    // judged as the engine shows it: one that builds itself by script, a refusal, or a
    // verification a person can finish. A page that never came starts no engine either.
    SiteRequest request;
    request.url = QUrl(m_site.loginUrl);
    request.followRedirects = true;
    request.limitMs = NetLimits::current().itemPageLoadMs;
    request.maxBytes = NetLimits::current().pageMaxBytes;
    SiteCall::start(m_manager, request, this, [this](const SiteAnswer& page) {
        if (m_loginState != LoginState::Pending || m_handedOff)
            return;   // decided meanwhile: the login limit, a cancel, a person
        if (page.httpStatus == 0) {
            failLogin(Failure::Unreachable, reachWords(page, NetLimits::current().itemPageLoadMs));
            return;
        }
        if (page.whole() && page.httpStatus < 400 && Charset::decodesCleanly(page.body, page.contentType)
            && LoginPage::showsMarkers(page.text)) {
            qDebug() << "login_page_markers";
            judgePage(page.text);
            return;
        }
        if (!startEngine()) {
            failLogin(Failure::LoadFailed, QStringLiteral("the engine can't be loaded"));
            return;
        }
        m_loginLoad = m_page->load(QUrl(m_site.loginUrl));
        m_memoryWatch.start();
    });
}

void WebSession::engineLoadFinished(int load, bool ok)
{
    if (m_render && load != 0 && load == m_render->load) {
        if (!ok) {
            endRender(SiteAnswer::Transport::NotShown, QStringLiteral("the engine could not show the page"));
            return;
        }
        const int serial = m_render->serial;
        QPointer<WebSession> self(this);
        m_page->toHtml([self, serial](const QString& html) {
            if (!self || !self->m_render || self->m_render->serial != serial)
                return;
            self->m_render->answer.text = html;
            self->endRender(SiteAnswer::Transport::Whole, QString());
        });
        return;
    }
    const bool forLogin = load != 0 && load == m_loginLoad;
    if (forLogin) {
        m_loginLoad = 0;
        if (!m_render && !m_handedOff)
            m_memoryWatch.stop();
    }
    // Only the login's own load decides, or any load a person makes.
    if (!forLogin && !m_handedOff)
        return;
    if (!ok) {
        // A person may load again; a load the program made has failed the login.
        if (m_loginState == LoginState::Pending && !m_handedOff)
            failLogin(Failure::LoadFailed, QStringLiteral("the engine could not show the page"));
        return;
    }
    QPointer<WebSession> self(this);
    m_page->toHtml([self](const QString& html) {
        if (self)
            self->judgePage(html);
    });
}

void WebSession::judgePage(const QString& html)
{
    if (m_loginState != LoginState::Pending)
        return;
    const LoginPageVerdict verdict = LoginPage::judge(html);
    if (verdict.kind == LoginPageVerdict::Kind::LoggedIn) {
        succeed(verdict.account);
        return;
    }
    // A person goes on through the site's pages until the markers show.
    if (m_handedOff)
        return;
    // The first page after the login form decides: logged in, or failed, and why.
    qDebug() << "login_page_without_markers" << int(verdict.kind);
    switch (verdict.kind) {
    case LoginPageVerdict::Kind::LoginForm:
        failLogin(Failure::Rejected);
        return;
    case LoginPageVerdict::Kind::ErrorPage:
        failLogin(Failure::ErrorPage);
        return;
    case LoginPageVerdict::Kind::CodeAsked:
    case LoginPageVerdict::Kind::Other:
        failLogin(Failure::NeedsPerson);
        return;
    case LoginPageVerdict::Kind::LoggedIn:
        return;
    }
}

void WebSession::succeed(const QString& namedAccount)
{
    m_loginState = LoginState::LoggedIn;
    m_failure = Failure::None;
    m_failureDetail.clear();
    m_loginDeadline.stop();
    // A person may have logged in with another account than the panel named: the site's page
    // says whose session this is.
    if ((m_handedOff || m_byHand) && !namedAccount.isEmpty() && namedAccount != m_user) {
        qDebug() << "logged in by hand as the account the page names";
        m_user = namedAccount;
    }
    if (m_handedOff) {
        qDebug() << "login_by_hand";
        setShownToPerson(false);
    }
    if (!m_render)
        m_memoryWatch.stop();
    if (std::exchange(m_renewing, false))
        Q_EMIT renewed();
    else
        Q_EMIT loggedIn();
}

bool WebSession::isResuming() const
{
    return m_loginState == LoginState::Resuming;
}

void WebSession::failLogin(Failure why, const QString& detail)
{
    if (m_loginState != LoginState::Pending)
        return;
    m_loginState = LoginState::Failed;
    m_failure = why;
    m_failureDetail = detail;
    m_loginDeadline.stop();
    if (!m_render && !m_handedOff)
        m_memoryWatch.stop();
    if (std::exchange(m_renewing, false))
        Q_EMIT renewalFailed();
    else
        Q_EMIT loginFailed();
}

QObject* WebSession::handOff()
{
    if (!startEngine()) {
        failLogin(Failure::LoadFailed, QStringLiteral("the engine can't be loaded"));
        return nullptr;
    }
    m_handedOff = true;
    m_loginDeadline.stop();
    m_loginTimedOut = false;
    m_loginLoad = 0;
    if (m_loginState != LoginState::LoggedIn) {
        m_loginState = LoginState::Pending;
        m_failure = Failure::None;
        m_failureDetail.clear();
    }
    setShownToPerson(true);
    // Loaded again, now with its pictures; a page the program never loaded starts at the
    // login address.
    const QUrl at = m_page->url();
    m_page->load(at.scheme() == QLatin1String("http") || at.scheme() == QLatin1String("https") ? at : QUrl(m_site.loginUrl));
    m_handOffWatch.start();
    m_memoryWatch.start();
    qDebug() << "login_handed_off";
    return m_page->enginePage();
}

void WebSession::endHandOff()
{
    if (!m_handedOff)
        return;
    setShownToPerson(false);
    if (m_page)
        m_page->stop();
    failLogin(Failure::HandOffClosed);
}

void WebSession::setShownToPerson(bool shown)
{
    m_handedOff = shown;
    if (!shown) {
        m_handOffWatch.stop();
        if (!m_render && m_loginLoad == 0)
            m_memoryWatch.stop();
    }
    if (m_page)
        m_page->setShownToPerson(shown);
}

void WebSession::watchHandOff()
{
    // A page may log in without loading another (a script that rewrites it).
    if (!m_page || m_loginState != LoginState::Pending)
        return;
    QPointer<WebSession> self(this);
    m_page->toHtml([self](const QString& html) {
        if (self && self->m_handedOff)
            self->judgePage(html);
    });
}

void WebSession::watchMemory()
{
    if (!m_page)
        return;
    const qint64 pid = m_page->rendererPid();
    const qint64 used = ProcessMemory::residentBytes(pid);
    const qint64 limit = NetLimits::current().engineMemoryBytes;
    if (used < 0 || used <= limit)
        return;
    qWarning() << "the engine's page took" << used / (1024 * 1024) << "MiB, more than" << limit / (1024 * 1024)
               << "MiB: stopped";
    // A script or an endless page may not stop when asked: its renderer goes.
    ProcessMemory::kill(pid);
    const bool login = m_loginLoad != 0 || m_handedOff;
    m_loginLoad = 0;
    if (m_handedOff)
        setShownToPerson(false);
    m_page->stop();
    m_memoryWatch.stop();
    if (m_render)
        endRender(SiteAnswer::Transport::NotShown, QStringLiteral("too much memory"));
    if (login)
        failLogin(Failure::LoadFailed, QStringLiteral("too much memory"));
}

QList<QNetworkCookie> WebSession::cookies() const
{
    return m_jar->cookies();
}

WebSession::Abandon WebSession::readPage(const QString& url, const std::function<bool(const QString&)>& readable,
                                         QObject* context, Done done)
{
    // One deadline for the fetch, the engine and its HTML together.
    const NetLimits::Limits& limits = NetLimits::current();
    const QDeadlineTimer deadline(limits.itemPageLoadMs);
    SiteRequest request;
    request.url = QUrl(url);
    request.followRedirects = true;
    request.limitMs = limits.itemPageLoadMs;
    request.maxBytes = limits.pageMaxBytes;
    auto abandoned = std::make_shared<bool>(false);
    QPointer<QObject> ctx(context);
    QPointer<SiteCall> call = SiteCall::start(m_manager, request, context, [=, this](const SiteAnswer& page) {
        if (*abandoned)
            return;
        // A page that did not come, an error or an empty answer is judged as it came: the
        // engine would only spend time.
        const bool asPage = page.whole() && page.httpStatus >= 200 && page.httpStatus < 300 && !page.body.trimmed().isEmpty();
        if (!asPage || (Charset::decodesCleanly(page.body, page.contentType) && readable && readable(page.text))) {
            done(page);
            return;
        }
        render(page, deadline, ctx, done);
    });
    const int renderAt = m_renderSerial + 1;
    QPointer<WebSession> self(this);
    return [call, abandoned, self, renderAt] {
        *abandoned = true;
        if (call)
            call->abandon();
        // The engine's part, if it began after this request.
        if (self && self->m_render && self->m_render->serial >= renderAt) {
            self->m_render.reset();
            if (self->m_page)
                self->m_page->stop();
        }
    };
}

void WebSession::render(const SiteAnswer& answer, const QDeadlineTimer& deadline, QObject* context, Done done)
{
    if (m_render)
        endRender(SiteAnswer::Transport::NotShown, QStringLiteral("the engine could not show the page"));
    if (!startEngine()) {
        // Judged as the site sent it: without its script, a page shows no details.
        qDebug() << "page not shown: the engine can't be loaded";
        done(answer);
        return;
    }
    m_render = std::make_unique<Render>();
    m_render->answer = answer;
    m_render->context = context;
    m_render->done = std::move(done);
    m_render->serial = ++m_renderSerial;
    m_render->deadline.setSingleShot(true);
    connect(&m_render->deadline, &QTimer::timeout, this, [this] {
        qDebug() << "page timed out in the engine" << m_render->answer.url;
        endRender(SiteAnswer::Transport::NotShown, QStringLiteral("timed out in the engine"));
    });
    m_render->deadline.start(int(qMax<qint64>(0, deadline.remainingTime())));
    // Content is handed over as a data address, which the engine bounds; a larger page is
    // loaded from the site once more.
    if (answer.body.size() < kViewContentMaxBytes)
        m_render->load = m_page->setContent(answer.body,
                                            QString::fromLatin1(answer.contentType.isEmpty() ? QByteArrayLiteral("text/html")
                                                                                             : answer.contentType),
                                            answer.url);
    else
        m_render->load = m_page->load(answer.url);
    m_memoryWatch.start();
}

void WebSession::endRender(SiteAnswer::Transport why, const QString& detail)
{
    if (!m_render)
        return;
    std::unique_ptr<Render> done = std::move(m_render);
    done->deadline.stop();
    if (why != SiteAnswer::Transport::Whole) {
        if (m_page)
            m_page->stop();
        done->answer.transport = why;
        done->answer.error = detail;
        done->answer.text.clear();
    }
    if (m_loginLoad == 0 && !m_handedOff)
        m_memoryWatch.stop();
    if (done->context && done->done)
        done->done(done->answer);
}

QUrl WebSession::siteUrl(const QString& rootUrl, const QString& path)
{
    // The root names a folder: "http://host" and "http://host/" give the same addresses.
    QUrl root(rootUrl.trimmed());
    if (!root.path().endsWith(QLatin1Char('/')))
        root.setPath(root.path() + QLatin1Char('/'));
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    // "./" keeps a path with a colon from reading as an address of another scheme.
    return root.resolved(QUrl(QStringLiteral("./") + relative));
}

WebSession::Abandon WebSession::apply(const QString& itemId, const QString& phrase, QObject* context, Done done)
{
    qDebug() << "sendHua" << phrase;
    SiteRequest request;
    request.url = siteUrl(m_site.rootUrl, QStringLiteral("Home/Apply"));
    request.method = QByteArrayLiteral("POST");
    request.body = "applyType=0&id=" + formValue(itemId) + "&leaveMessage=" + formValue(phrase)
        + "&taobao=" + formValue(QLatin1Char('"') + m_taobao + QLatin1Char('"'));
    qDebug() << "canshu_" << request.body;
    request.headers = kFormHeaders;
    request.limitMs = NetLimits::current().applyReplyMs;
    request.maxBytes = NetLimits::current().applyReplyMaxBytes;
    request.sendOnce = true;
    QPointer<SiteCall> call = SiteCall::start(m_manager, request, context, [done = std::move(done)](const SiteAnswer& answer) {
        qDebug() << "post_ret" << answer.httpStatus << int(answer.transport) << answer.body.left(512);
        done(answer);
    });
    return [call] {
        if (call)
            call->abandon();
    };
}

WebSession::Abandon WebSession::checkLogin(QObject* context, std::function<void(LoginPage::Check)> done)
{
    QPointer<WebSession> self(this);
    return readPage(m_site.loginUrl, &LoginPage::showsMarkers, context, [self, done = std::move(done)](const SiteAnswer& page) {
        const LoginPage::Check check = LoginPage::check(page);
        qDebug() << "login_check" << int(check) << page.httpStatus << int(page.transport);
        if (self && check == LoginPage::Check::Unknown)
            self->m_failureDetail = page.httpStatus != 0 ? QStringLiteral("HTTP %1").arg(page.httpStatus)
                                                         : reachWords(page, NetLimits::current().itemPageLoadMs);
        done(check);
    });
}

bool WebSession::loginAgain()
{
    // Never a form with an empty password: the site would count it against the account.
    if (m_passwd.isEmpty()) {
        qDebug() << "login_again without a password";
        return false;
    }
    // Judged as the first login: the next page decides, and the login limit holds.
    m_renewing = true;
    m_loginState = LoginState::Pending;
    m_loginTimedOut = false;
    m_failure = Failure::None;
    m_failureDetail.clear();
    m_loginDeadline.start(NetLimits::current().loginMs);
    sendLogin();
    return true;
}

void WebSession::reportLost()
{
    m_lost = true;
    m_loginState = LoginState::Failed;
    m_loginDeadline.stop();
    Q_EMIT lost();
}
