#pragma once
#include "core/session/enginepage.h"

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class SubresourceFilter;

// The session's page in the browser engine, on an off-the-record profile of its own whose
// cookie store is kept equal to the session's jar.
class SessionPage : public EnginePage
{
    Q_OBJECT
public:
    explicit SessionPage(SessionCookieJar* jar);
    ~SessionPage() override;

    int load(const QUrl& url) override;
    int setContent(const QByteArray& body, const QString& mimeType, const QUrl& url) override;
    void stop() override;
    QUrl url() const override;
    void toHtml(const std::function<void(const QString&)>& done) override;
    void setShownToPerson(bool shown) override;
    QObject* enginePage() override;
    qint64 rendererPid() const override;

private:
    void makePage();
    int next();

    SessionCookieJar* m_jar;
    std::unique_ptr<SubresourceFilter> m_filter;   // must outlive the profile
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    bool m_shown = false;
    int m_counter = 0;
    int m_current = 0;   // the load under way that the program started
};
