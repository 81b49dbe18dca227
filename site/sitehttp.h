#pragma once
// The HTTP/1.1 wire of the trial site: request parsing, response bytes, one
// connection's life. Kept apart from the site so fault modes own every byte sent.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>
#include <functional>

class QTcpSocket;

namespace SiteHttp {

constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
constexpr qint64 kMaxBodyBytes = 1024 * 1024;
constexpr int kIdleMs = 60000;          // default wait for a complete request on an open connection
constexpr int kHeadMs = 5000;           // default wait for the rest of a request head once it has begun
constexpr int kMaxConnections = 256;

using Headers = QList<QPair<QByteArray, QByteArray>>;

struct Request {
    QByteArray method;
    QByteArray target;
    QByteArray version;
    Headers headers;
    QByteArray body;
    qint64 contentLength = -1;

    // Case-insensitive; repeated headers joined as HTTP allows (cookies with "; ").
    QByteArray header(const QByteArray& name) const;
    bool keepAlive() const;
};

enum class Delivery {
    Whole,
    CutAndClose,   // headers promise the whole body, part of it follows, then the close
    CutAndHold,    // as above, but the connection stays open and silent
    Stream,        // the body repeated to streamBytes (announced), or for ever when negative (then the close)
    Lost,          // not a byte of the answer, then the close
};

struct Response {
    int status = 200;
    Headers headers;
    QByteArray body;
    int delayMs = 0;
    Delivery delivery = Delivery::Whole;
    qint64 streamBytes = 0;
    bool close = false;
    bool headOnly = false;
    // Called once when the answer starts to go out, or when its connection ends before that.
    std::function<void()> onSent;

    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
    QByteArray headBytes() const;
};

QByteArray reasonPhrase(int status);

// Where a body is cut or gets its zero byte: just past the first line break behind
// the middle, so a text before it stays whole lines; the middle when there is none.
qsizetype cutPoint(const QByteArray& body);

enum class ParseState { NeedMore, Ready, Error };

// Takes one complete request off the front of the buffer. On Error, errorStatus
// holds the 4xx to answer and request whatever could be read of it.
ParseState parseRequest(QByteArray& buffer, Request& request, int& errorStatus);

// application/x-www-form-urlencoded as UTF-8, '+' meaning a blank. False for a
// broken escape or bytes that are no UTF-8; the first of repeated names wins.
bool decodeForm(const QByteArray& encoded, QList<QPair<QString, QString>>& fields);
QString formValue(const QList<QPair<QString, QString>>& fields, const QString& name);

class Connection : public QObject
{
    Q_OBJECT
public:
    // errorStatus is 0 for a well-formed request.
    using Handler = std::function<Response(const Request& request, int errorStatus)>;

    Connection(QTcpSocket* socket, Handler handler, int idleMs, int headMs, QObject* parent);

    // Between requests or within an unfinished one, with no answer owed.
    bool isWaitingForRequest() const;
    qint64 waitingSince() const { return m_waitingSince; }
    void drop() { finish(); }

signals:
    void closed();
    // What waits in the socket after each piece of a streamed answer was made.
    void streamBacklog(qint64 bytes);

private:
    void onReadyRead();
    void processBuffer();
    void deliver(const Response& response);
    void transmit(const Response& response);
    void closeGracefully();
    void finish();
    void pump();
    void armTimer();

    QTcpSocket* m_socket;
    Handler m_handler;
    QByteArray m_buffer;
    QTimer m_idleTimer;
    int m_idleMs = kIdleMs;
    int m_headMs = kHeadMs;
    qint64 m_waitingSince = 0;
    QByteArray m_streamPattern;
    qint64 m_streamLeft = 0;      // negative: for ever
    qint64 m_streamOffset = 0;
    bool m_streamClose = false;
    bool m_streaming = false;
    bool m_busy = false;
    bool m_held = false;
    bool m_closing = false;
    bool m_halfClosed = false;
    bool m_finished = false;
    std::function<void()> m_pendingSent;   // of the answer owed
};

}
