/*
 * Runs a small HTTP server inside the test process. The handler of each connection appends the
 * request to m_calls and builds the answer from m_status and m_stall as they stand at that moment.
 * A test therefore sets those first, hands base() to the program and reads calls() afterwards,
 * keeping the event loop turning in between.
 */
#pragma once
// A push service's stand-in on loopback: records every call, answers with a chosen status,
// or holds the answer back (a service that stalls).
#include "site/sitehttp.h"

#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>

class PushReceiver : public QObject
{
public:
    struct Call {
        QByteArray method;
        QByteArray target;
        QByteArray contentType;
        QByteArray body;
    };

    PushReceiver()
    {
        // No port is given, so the system picks a free one, which base() reads back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                new SiteHttp::Connection(socket, [this](const SiteHttp::Request& r, int) {
                    m_calls.append({r.method, r.target, r.header("Content-Type"), r.body});
                    SiteHttp::Response response;
                    response.status = m_status;
                    response.body = "{}";
                    // A stalled call is already recorded by now; 600000 ms is ten minutes.
                    response.delayMs = m_stall ? 600000 : 0;
                    return response;
                }, SiteHttp::kIdleMs, SiteHttp::kHeadMs, this);
            }
        });
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    const QList<Call>& calls() const { return m_calls; }
    void setStatus(int status) { m_status = status; }
    void setStalling(bool stall) { m_stall = stall; }

private:
    QTcpServer m_server;
    QList<Call> m_calls;
    int m_status = 200;
    bool m_stall = false;
};
