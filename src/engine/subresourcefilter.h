#pragma once
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>

// Keeps the session's page from fetching what only shows it: style sheets, fonts, pictures,
// icons, media. The run reads HTML alone, so each of these would only cost a round trip.
// Scripts, frames and a page's own requests still go out: pages that need their scripts work.
class SubresourceFilter : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    static bool blocks(QWebEngineUrlRequestInfo::ResourceType type);
    // While a person looks at the page, everything loads: a picture code must be seen.
    void setPassAll(bool on) { m_passAll = on; }

private:
    std::atomic<bool> m_passAll{false};
};
