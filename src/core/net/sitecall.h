#pragma once
// A request to the site, started and answered in slots: SiteCall::start() returns at once and
// the answer comes to a callback as one SiteAnswer. Each request carries its own limits.
#include "core/net/siteanswer.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

struct SiteRequest
{
    QUrl url;
    QByteArray method = QByteArrayLiteral("GET");   // GET or POST
    QByteArray body;                                  // of a POST
    QList<QPair<QByteArray, QByteArray>> headers;
    int limitMs = 0;              // for the whole answer; bytes still arriving do not extend it
    qint64 maxBytes = 0;          // what is kept of the body; past it the request ends (OverCap)
    bool followRedirects = false; // on the same site only (scheme, host and port)
    // A POST the network layer must never send a second time on its own (Qt resends a
    // request whose connection closed before any answer byte): an application.
    bool sendOnce = false;
    bool secretAddress = false;   // the log shows scheme and host only (a push token)
};

class SiteCall : public QObject
{
    Q_OBJECT
public:
    using Done = std::function<void(const SiteAnswer&)>;

    // Starts the request through manager. done runs once, on context's thread, unless the call
    // is abandoned or context goes first (the call is context's child).
    static SiteCall* start(QNetworkAccessManager* manager, const SiteRequest& request, QObject* context, Done done);

    // No answer is delivered; the request is aborted. The call deletes itself.
    void abandon();

    // The one manager for pages read without the session, as long as the application lives:
    // it keeps no cookie and sends none, and its connections stay open from page to page.
    static QNetworkAccessManager* withoutCookies();

    // The address as the log may show it.
    static QString shownAddress(const QUrl& url, bool secret);
    // Whether two addresses are the same site: scheme, host and port.
    static bool sameOrigin(const QUrl& a, const QUrl& b);

private:
    SiteCall(QObject* context, const SiteRequest& request, Done done);
    void begin(QNetworkAccessManager* manager);
    void readMetaData();
    void readBody();
    void cut(SiteAnswer::Transport why);
    void finished();

    SiteRequest m_request;
    Done m_done;
    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    SiteAnswer m_answer;
    SiteAnswer::Transport m_cutBy = SiteAnswer::Transport::Whole;
};
