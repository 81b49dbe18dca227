#pragma once
#include <QWebEngineUrlRequestInterceptor>

// Keeps the session's page from fetching what only shows it: style sheets, fonts, pictures,
// icons, media. The run reads HTML alone, so each of these would only cost a round trip.
// Scripts, frames and a page's own requests still go out: pages that need their scripts work.
class SubresourceFilter : public QWebEngineUrlRequestInterceptor
{
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    static bool blocks(QWebEngineUrlRequestInfo::ResourceType type);
};
