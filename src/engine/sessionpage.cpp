#include "engine/sessionpage.h"
#include "core/session/sessioncookiejar.h"
#include "engine/subresourcefilter.h"
#include "engine/webengine.h"

#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <utility>

SessionPage::SessionPage(SessionCookieJar* jar)
    : m_jar(jar)
{
    WebEngine::prepare();
    m_profile = std::make_unique<QWebEngineProfile>();   // no storage name: off the record
    // Item pages change with every visit; a cache would only grow over a long run.
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_filter = std::make_unique<SubresourceFilter>();
    m_profile->setUrlRequestInterceptor(m_filter.get());
    makePage();
    QWebEngineCookieStore* store = m_profile->cookieStore();
    m_jar->attach([store](const QNetworkCookie& cookie, const QUrl& origin) { store->setCookie(cookie, origin); });
    connect(store, &QWebEngineCookieStore::cookieAdded, m_jar, &SessionCookieJar::storeAdded);
    connect(store, &QWebEngineCookieStore::cookieRemoved, m_jar, &SessionCookieJar::storeRemoved);
    store->loadAllCookies();
}

SessionPage::~SessionPage()
{
    m_jar->detach();
    // The page uses the profile; it must go first.
    m_page.reset();
    m_profile.reset();
}

void SessionPage::makePage()
{
    // A page without a view: the run only reads its HTML, so no widget is needed.
    m_page = std::make_unique<QWebEnginePage>(m_profile.get());
    m_page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, m_shown);
    connect(m_page.get(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        Q_EMIT loadFinished(std::exchange(m_current, 0), ok);
    });
}

int SessionPage::next()
{
    // A load still under way would end as the new one begins, and report that end late:
    // it goes with its page.
    if (m_current != 0 && !m_shown)
        stop();
    m_current = ++m_counter;
    return m_current;
}

int SessionPage::load(const QUrl& url)
{
    const int n = next();
    m_page->load(url);
    return n;
}

int SessionPage::setContent(const QByteArray& body, const QString& mimeType, const QUrl& url)
{
    const int n = next();
    m_page->setContent(body, mimeType, url);
    return n;
}

void SessionPage::stop()
{
    if (m_current == 0)
        return;
    m_current = 0;
    if (m_shown) {
        // A person's view holds the page: it stays, and the stopped load ends as nobody's.
        m_page->triggerAction(QWebEnginePage::Stop);
        return;
    }
    // Its late end (and its renderer, when it alone used it) goes with the page.
    Q_EMIT pageReplaced();
    m_page.reset();
    makePage();
}

qint64 SessionPage::rendererPid() const
{
    return m_page ? m_page->renderProcessPid() : 0;
}

QUrl SessionPage::url() const
{
    return m_page->url();
}

void SessionPage::toHtml(const std::function<void(const QString&)>& done)
{
    m_page->toHtml(done);
}

void SessionPage::setShownToPerson(bool shown)
{
    m_shown = shown;
    m_filter->setPassAll(shown);
    m_page->settings()->setAttribute(QWebEngineSettings::AutoLoadImages, shown);
}

QObject* SessionPage::enginePage()
{
    return m_page.get();
}

// Looked up by name when the engine is first needed.
extern "C" Q_DECL_EXPORT EnginePage* miaolu_create_engine_page(SessionCookieJar* jar)
{
    return new SessionPage(jar);
}
