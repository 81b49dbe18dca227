#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class SessionCookieJar;

// The browser engine's page of a session: its own off-the-record profile, cookies kept equal
// to the session's jar, pictures and style sheets left out while nobody looks at it. Made
// by the engine's library (src/engine), loaded on the first page that needs the engine.
// Every load the program starts has a number, and its end is told with that number: a load
// that was stopped never reports an end that could be taken for a later one's.
class EnginePage : public QObject
{
    Q_OBJECT
public:
    // Null when the engine's library can't be loaded; why is logged.
    static std::unique_ptr<EnginePage> create(SessionCookieJar* jar);

    using QObject::QObject;

    // Starts a load; returns its number.
    virtual int load(const QUrl& url) = 0;
    // body as if it came from url, without fetching it; returns the load's number.
    virtual int setContent(const QByteArray& body, const QString& mimeType, const QUrl& url) = 0;
    // Stops the load under way; its end is never reported.
    virtual void stop() = 0;
    virtual QUrl url() const = 0;
    virtual void toHtml(const std::function<void(const QString&)>& done) = 0;
    // While a person looks at the page, everything loads: a picture code must be seen.
    virtual void setShownToPerson(bool shown) = 0;
    // The engine's own page (a QWebEnginePage), for a view to show.
    virtual QObject* enginePage() = 0;
    // The process that renders the page (0 while none runs).
    virtual qint64 rendererPid() const = 0;

Q_SIGNALS:
    // A load ended; load 0 is one the program did not start (a person's click, a script).
    void loadFinished(int load, bool ok);
    // The page the view shows is about to be replaced (after a stop): a view lets go of it.
    void pageReplaced();
};
