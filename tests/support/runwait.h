#pragma once
// Tests drive the asynchronous run and fetches and wait for their end in a nested loop of
// the test's own, bounded so that a run that never ends fails the test instead of hanging it.
#include "core/net/netlimits.h"
#include "core/net/sitecall.h"
#include "core/run/phrases.h"
#include "core/run/trialrun.h"
#include "core/store/database.h"

#include <QEventLoop>
#include <QPixmap>
#include <QSignalSpy>
#include <QTimer>

namespace RunWait {

constexpr int kRunLimitMs = 120000;

// The parameters the window would give a run on the site of loginUrl, with the default phrase.
inline RunParameters parameters(const RunChoices& choices, const QString& loginUrl, std::function<LiveFilters()> live = {})
{
    RunParameters p;
    p.choices = choices;
    p.loginUrl = loginUrl;
    p.history = Database::forRun();
    p.lockWaitMs = Database::lockWaitMs();
    p.phrase = [] {
        QStringList none;
        return drawPhrase(none);
    };
    p.live = live ? std::move(live) : [] { return LiveFilters(); };
    return p;
}

// Waits until the run ended or paused; false when it did neither in time.
inline bool settled(TrialRun& run, int limitMs = kRunLimitMs)
{
    auto done = [&run] {
        return run.state().phase == RunState::Phase::Ended || run.state().phase == RunState::Phase::Paused;
    };
    if (done())
        return true;
    QEventLoop loop;
    QObject::connect(&run, &TrialRun::stateChanged, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Starts the run and waits for its end (or its pause).
inline bool startAndSettle(TrialRun& run, int limitMs = kRunLimitMs)
{
    run.start();
    return settled(run, limitMs);
}

// Waits for a page's run (开始申请) to end or pause; false when it did neither in time.
template <typename Page>
bool settled(Page& page, int limitMs = kRunLimitMs)
{
    TrialRun* run = page.run();
    return run && settled(*run, limitMs);
}

template <typename Page>
bool startAndSettle(Page& page, int limitMs = kRunLimitMs)
{
    page.startRun();
    return settled(page, limitMs);
}

// Waits for what start() begins to hand its answer to the callback it is given.
inline SiteAnswer answerOf(const std::function<void(QObject* context, std::function<void(const SiteAnswer&)> done)>& start)
{
    SiteAnswer answer;
    bool done = false;
    QEventLoop loop;
    QObject context;
    start(&context, [&](const SiteAnswer& a) {
        answer = a;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    return answer;
}

// An application sent through the session, waited for.
inline SiteAnswer apply(WebSession& session, const QString& itemId, const QString& phrase)
{
    return answerOf([&](QObject* context, auto done) { session.apply(itemId, phrase, context, std::move(done)); });
}

// A request without the session, waited for.
inline SiteAnswer fetch(const SiteRequest& request)
{
    return answerOf([&](QObject* context, auto done) { SiteCall::start(SiteCall::withoutCookies(), request, context, std::move(done)); });
}

// A page read through the session, waited for; readable refuses what the engine must show.
inline SiteAnswer readPage(WebSession& session, const QString& url, std::function<bool(const QString&)> readable = {})
{
    if (!readable)
        readable = [](const QString&) { return false; };
    return answerOf([&](QObject* context, auto done) { session.readPage(url, readable, context, std::move(done)); });
}

// A page read without the session, waited for.
inline SiteAnswer fetch(const QString& url, int limitMs = NetLimits::current().pageFetchMs)
{
    SiteRequest request;
    request.url = QUrl(url);
    request.limitMs = limitMs;
    request.maxBytes = NetLimits::current().pageMaxBytes;
    return fetch(request);
}

// A picture, as the results table fetches one: redirects on the same site followed; null
// when it did not come.
inline QPixmap picture(const QString& url)
{
    SiteRequest request;
    request.url = QUrl(url);
    request.limitMs = NetLimits::current().pixmapFetchMs;
    request.maxBytes = NetLimits::current().pixmapMaxBytes;
    request.followRedirects = true;
    const SiteAnswer answer = fetch(request);
    QPixmap pixmap;
    if (answer.whole())
        pixmap.loadFromData(answer.body);
    return pixmap;
}

// The text of a whole page read without the session; empty when it did not come whole.
inline QString page(const QString& url)
{
    const SiteAnswer a = fetch(url);
    return a.whole() ? a.text : QString();
}

}
