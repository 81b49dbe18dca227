/*
 * Turns the bytes of one socket into requests, hands each to a handler and writes the answer,
 * which may be whole, delayed, cut, held, streamed or lost. onReadyRead() fills m_buffer,
 * processBuffer() takes requests off its front with parseRequest(), and deliver() and transmit()
 * write the answer, with pump() carrying on a streamed one as the socket drains. m_busy is set
 * from deliver() until the answer is handed over, so requests sent ahead wait in m_buffer and are
 * answered in order. A connection ends in finish(), which takes effect once and leaves the
 * deletion to the event loop.
 */
#include "site/sitehttp.h"
#include "core/text/hexdigit.h"

#include <QDateTime>
#include <QStringDecoder>
#include <utility>
#include <QTcpSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace SiteHttp {

namespace {
// On Unix, how long the peer has after the half-close to read the rest and close its own side
// before finish() aborts.
constexpr int kLingerMs = 2000;
constexpr qint64 kStreamChunk = 64 * 1024;
constexpr qint64 kStreamQueued = 256 * 1024;   // what may wait in the socket before more is made

bool isTokenChar(char c)
{
    // Bytes from 0x80 up are refused whether char is signed or not: as negative numbers they fail
    // the first test, as large ones the second.
    if (c <= 0x20 || c >= 0x7f)
        return false;
    return !QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c);
}

bool validMethod(const QByteArray& m)
{
    // Any upper-case word of up to 16 letters passes, so an unknown method still reaches the
    // handler; "get" does not.
    if (m.isEmpty() || m.size() > 16)
        return false;
    for (char c : m)
        if (c < 'A' || c > 'Z')
            return false;
    return true;
}

bool validTarget(const QByteArray& t)
{
    if (!t.startsWith('/'))
        return false;
    for (char c : t)
        if (c <= 0x20 || c >= 0x7f)
            return false;
    return true;
}

bool hasToken(const QByteArray& list, const QByteArray& token)
{
    // Compares whole list entries: "keep-alive, Close" holds "close", while "closed" does not.
    for (const QByteArray& part : list.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool decodeComponent(const QByteArray& in, QString& out)
{
    // Bytes are collected first and decoded together, since one character may span several
    // escapes: "%E4%B8%AD" is three bytes but a single character.
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            // Both digits must lie within the input: "%4" has i + 2 == size and fails, "%41"
            // passes and gives 4 * 16 + 1, the letter A.
            if (i + 2 >= in.size())
                return false;
            const int hi = hexDigitValue(in[i + 1]);
            const int lo = hexDigitValue(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            bytes += char(hi * 16 + lo);
            i += 2;
        } else {
            bytes += c;
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    out = decoder.decode(bytes);
    return !decoder.hasError();
}
}

QByteArray Request::header(const QByteArray& name) const
{
    const bool cookie = name.compare("cookie", Qt::CaseInsensitive) == 0;
    QByteArray joined;
    // Kept apart from joined.isEmpty(), so an empty first value still gets its separator before
    // the second.
    bool any = false;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (any)
            joined += cookie ? "; " : ", ";
        joined += value;
        any = true;
    }
    return joined;
}

bool Request::keepAlive() const
{
    const QByteArray connection = header("Connection");
    // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless asked to stay.
    if (version == "HTTP/1.1")
        return !hasToken(connection, "close");
    return hasToken(connection, "keep-alive");
}

void Response::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Replaces the first match in its place and keeps the name as first spelled. A header that has
    // to appear more than once must be appended to headers directly.
    for (auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray Response::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

QByteArray Response::headBytes() const
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [key, value] : headers)
        head += key + ": " + value + "\r\n";
    // An endless stream has no length to announce, so its end can only be marked by the close,
    // whatever the close field says. The other deliveries announce the full size, even when cut or
    // head-only; that is how a client can notice a cut. Both headers are added here, so a handler
    // that sets them too would send them twice.
    const bool endless = delivery == Delivery::Stream && streamBytes < 0;
    if (!endless)
        head += "Content-Length: " + QByteArray::number(delivery == Delivery::Stream ? streamBytes : body.size()) + "\r\n";
    head += close || endless ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    head += "\r\n";
    return head;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Keeps the status line well formed for a code without a phrase here, such as 504.
    default: return "Status";
    }
}

qsizetype cutPoint(const QByteArray& body)
{
    // For "ab\ncd\nef" the middle is 4, the next line break is at 5 and the cut falls at 6. A
    // break that is the very last byte doesn't count, as nothing would be cut off, so a non-empty
    // body always loses at least one byte.
    const qsizetype middle = body.size() / 2;
    const qsizetype lineEnd = body.indexOf('\n', middle);
    if (lineEnd >= 0 && lineEnd + 1 < body.size())
        return lineEnd + 1;
    return middle;
}

ParseState parseRequest(QByteArray& buffer, Request& request, int& errorStatus)
{
    // Stray line breaks between requests are dropped for good, so the head limit counts from the
    // first real byte and lines[0] is always the request line.
    qsizetype skip = 0;
    while (skip < buffer.size() && (buffer[skip] == '\r' || buffer[skip] == '\n'))
        ++skip;
    buffer.remove(0, skip);
    if (buffer.isEmpty())
        return ParseState::NeedMore;

    auto fail = [&](int status) {
        errorStatus = status;
        return ParseState::Error;
    };

    // Until a request is complete, nothing more is taken from the buffer; each call parses the
    // head again from the front.
    QList<QByteArray> lines;
    qsizetype pos = 0;
    qsizetype headLength = -1;
    while (true) {
        const qsizetype newline = buffer.indexOf('\n', pos);
        // A line break at or past the limit counts as not found. A buffer of exactly 16384 bytes
        // without the end of the head still waits, one byte more is answered with 431.
        if (newline < 0 || newline >= kMaxHeaderBytes) {
            if (buffer.size() > kMaxHeaderBytes)
                return fail(431);
            break;
        }
        QByteArray line = buffer.mid(pos, newline - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        pos = newline + 1;
        if (line.isEmpty()) {
            headLength = pos;
            break;
        }
        lines.append(line);
        if (lines.size() == 1) {
            // A broken request line is answered at once, not after a blank line that may never come.
            const QList<QByteArray> parts = line.split(' ');
            // Splitting at single blanks makes a doubled blank a fourth part and so an error. The
            // request is filled in only after these tests, so the handler sees an empty method and
            // target for a broken line.
            if (parts.size() != 3 || !validMethod(parts[0]) || !validTarget(parts[1])
                || (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0"))
                return fail(400);
            request.method = parts[0];
            request.target = parts[1];
            request.version = parts[2];
        }
    }
    if (headLength < 0)
        return ParseState::NeedMore;

    request.headers.clear();
    // -1 tells a missing Content-Length from a length of 0.
    qint64 contentLength = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Together with the token test this also refuses folded header lines: they begin with a
        // blank, which no name may contain.
        if (colon <= 0)
            return fail(400);
        const QByteArray name = line.left(colon);
        for (char c : name)
            if (!isTokenChar(c))
                return fail(400);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            // Eighteen digits always fit a qint64, so the conversion below can't overflow;
            // anything longer is answered as too large.
            if (value.isEmpty() || value.size() > 18)
                return fail(value.size() > 18 ? 413 : 400);
            for (char c : value)
                if (c < '0' || c > '9')
                    return fail(400);
            const qint64 n = value.toLongLong();
            // Repeated lengths must agree, or the end of the body would be ambiguous.
            if (contentLength >= 0 && contentLength != n)
                return fail(400);
            contentLength = n;
        } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
            // Chunked bodies aren't decoded, so a request with a transfer encoding is asked for a
            // length instead.
            return fail(411);
        }
    }
    if (contentLength < 0 && request.method == "POST")
        return fail(411);
    // Tested before waiting for the body, so a request that is too large is refused as soon as its
    // head is complete.
    if (contentLength > kMaxBodyBytes)
        return fail(413);
    const qint64 bodyLength = qMax<qint64>(contentLength, 0);
    if (buffer.size() - headLength < bodyLength)
        return ParseState::NeedMore;
    request.contentLength = contentLength;
    request.body = buffer.mid(headLength, bodyLength);
    // Bytes behind the body stay: they are the start of the next request.
    buffer.remove(0, headLength + bodyLength);
    return ParseState::Ready;
}

bool decodeForm(const QByteArray& encoded, QList<QPair<QString, QString>>& fields)
{
    fields.clear();
    for (const QByteArray& part : encoded.split('&')) {
        if (part.isEmpty())
            continue;
        // Splits at the first '=' only: "a=b=c" gives the value "b=c", and a lone "a" gives an
        // empty value. On failure, fields keeps what was decoded before it.
        const qsizetype eq = part.indexOf('=');
        QString name;
        QString value;
        if (!decodeComponent(eq < 0 ? part : part.left(eq), name))
            return false;
        if (eq >= 0 && !decodeComponent(part.mid(eq + 1), value))
            return false;
        fields.append({name, value});
    }
    return true;
}

QString formValue(const QList<QPair<QString, QString>>& fields, const QString& name)
{
    for (const auto& [key, value] : fields)
        if (key == name)
            return value;
    // A missing name and an empty value both come back as an empty string.
    return QString();
}

Connection::Connection(QTcpSocket* socket, Handler handler, int idleMs, int headMs, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_handler(std::move(handler))
    , m_idleMs(idleMs)
    , m_headMs(headMs)
    , m_waitingSince(QDateTime::currentMSecsSinceEpoch())
{
    // The connection owns the socket from here on, and the two are deleted together.
    m_socket->setParent(this);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleMs);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &Connection::pump);
    connect(&m_idleTimer, &QTimer::timeout, this, [this] {
        if (m_busy || m_held || m_closing)
            return;
        // Nothing has been sent for a new request, so the close needs no answer; half a request
        // gets a 408, without asking the handler.
        if (m_buffer.isEmpty()) {
            finish();
            return;
        }
        Response late;
        late.status = 408;
        late.close = true;
        deliver(late);
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &Connection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &Connection::finish);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this] {
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            finish();
    });
    armTimer();
    // Bytes that came in before the signals were connected won't be announced again, so they are
    // read now. The handler can therefore run before the constructor returns.
    if (m_socket->bytesAvailable() > 0)
        onReadyRead();
}

bool Connection::isWaitingForRequest() const
{
    return !m_busy && !m_held && !m_closing && !m_finished && !m_streaming;
}

// With the defaults, an empty buffer gets 60000 ms and a begun request 5000 ms; a shorter idle
// limit still wins.
void Connection::armTimer()
{
    // A request that has begun gets only a short while for the rest of its head; a
    // client that holds a connection with half a request must not hold it for long.
    m_idleTimer.start(m_buffer.isEmpty() ? m_idleMs : qMin(m_idleMs, m_headMs));
}

void Connection::onReadyRead()
{
    // Read even when it is thrown away, so that no unread input is left at the close.
    const QByteArray data = m_socket->readAll();
    if (m_finished || m_held || m_closing)
        return;
    // Only the first bytes of a request restart the timer; sending the rest in small pieces gains
    // no time.
    const bool begun = m_buffer.isEmpty() && !data.isEmpty();
    m_buffer += data;
    if (begun && !m_busy && !m_streaming)
        armTimer();
    if (m_busy) {
        // Requests queue behind a delayed answer, but not without bound.
        if (m_buffer.size() > kMaxHeaderBytes + kMaxBodyBytes)
            finish();
        return;
    }
    processBuffer();
}

void Connection::processBuffer()
{
    // A whole answer clears m_busy and the loop goes on with the next request. A delayed or
    // streamed one may leave it set; the loop then ends, and processBuffer() is called again once
    // that answer is out.
    while (!m_busy && !m_held && !m_closing && !m_finished) {
        Request request;
        int errorStatus = 0;
        const ParseState state = parseRequest(m_buffer, request, errorStatus);
        if (state == ParseState::NeedMore) {
            if (!m_idleTimer.isActive())
                armTimer();
            return;
        }
        m_idleTimer.stop();
        Response response = m_handler(request, state == ParseState::Error ? errorStatus : 0);
        // After a parse error it is unknown where the next request would begin, so the connection
        // can't be used again.
        if (state == ParseState::Error || !request.keepAlive())
            response.close = true;
        if (request.method == "HEAD")
            response.headOnly = true;
        deliver(response);
    }
}

void Connection::deliver(const Response& response)
{
    m_busy = true;
    // Held in a member so that finish() can still call it if the connection ends during the delay.
    m_pendingSent = response.onSent;
    if (response.delayMs > 0) {
        // The response is copied, as the caller's is gone by then, and the timer dies with this
        // object.
        QTimer::singleShot(response.delayMs, this, [this, response] {
            transmit(response);
            processBuffer();
        });
        return;
    }
    transmit(response);
}

void Connection::transmit(const Response& response)
{
    if (m_finished)
        return;
    // Emptied before the call, so finish() can't call it a second time.
    if (auto sent = std::exchange(m_pendingSent, nullptr))
        sent();
    const QByteArray head = response.headBytes();
    const QByteArray body = response.headOnly ? QByteArray() : response.body;
    switch (response.delivery) {
    case Delivery::Whole:
        m_socket->write(head + body);
        break;
    case Delivery::CutAndClose:
        m_socket->write(head + body.left(cutPoint(body)));
        closeGracefully();
        return;
    case Delivery::CutAndHold:
        m_socket->write(head + body.left(cutPoint(body)));
        // m_busy stays set as well: later input is discarded and the idle timer does nothing, so
        // this lasts until the peer leaves, the socket fails or drop() is called.
        m_held = true;
        return;
    case Delivery::Lost:
        closeGracefully();
        return;
    case Delivery::Stream:
        m_socket->write(head);
        if (response.headOnly)
            break;
        // pump() needs at least one byte to repeat, or its fill loop would never advance.
        m_streamPattern = body.isEmpty() ? QByteArray(" ") : body;
        m_streamLeft = response.streamBytes;
        m_streamOffset = 0;
        m_streamClose = response.close || response.streamBytes < 0;
        m_streaming = true;
        pump();
        return;
    }
    if (response.close) {
        closeGracefully();
        return;
    }
    m_busy = false;
    m_waitingSince = QDateTime::currentMSecsSinceEpoch();
    armTimer();
}

void Connection::pump()
{
    // Made as the socket drains, so an endless or huge answer never sits in memory.
    while (m_streaming && !m_finished && m_socket->bytesToWrite() < kStreamQueued) {
        // Reached only by a stream of known length; a negative count is never reduced. Requests
        // may have queued meanwhile, so the buffer is processed again.
        if (m_streamLeft == 0) {
            m_streaming = false;
            if (m_streamClose) {
                closeGracefully();
                return;
            }
            m_busy = false;
            m_waitingSince = QDateTime::currentMSecsSinceEpoch();
            armTimer();
            processBuffer();
            return;
        }
        qint64 size = kStreamChunk;
        if (m_streamLeft > 0)
            size = qMin(size, m_streamLeft);
        QByteArray chunk;
        chunk.reserve(size);
        // Fills the piece from the repeated body and remembers where it stopped: with a body of
        // "abc", 65536 bytes end on "a" and the next piece begins with "b".
        while (chunk.size() < size) {
            const qint64 take = qMin<qint64>(size - chunk.size(), m_streamPattern.size() - m_streamOffset);
            chunk.append(m_streamPattern.constData() + m_streamOffset, take);
            m_streamOffset = (m_streamOffset + take) % m_streamPattern.size();
        }
        if (m_streamLeft > 0)
            m_streamLeft -= size;
        if (m_socket->write(chunk) < 0) {
            finish();
            return;
        }
        emit streamBacklog(m_socket->bytesToWrite());
    }
}

void Connection::closeGracefully()
{
    // Half-close after the last byte and drain what the peer still sends: closing with
    // unread input would reset the connection and could cost the peer our answer.
    m_closing = true;
    m_idleTimer.stop();
    auto halfClose = [this] {
        if (m_finished || m_halfClosed || m_socket->bytesToWrite() > 0)
            return;
        m_halfClosed = true;
#ifdef Q_OS_UNIX
        // Ends only the sending side. The peer's own close then leads to finish(), or else the
        // timer does.
        if (m_socket->socketDescriptor() >= 0)
            ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        QTimer::singleShot(kLingerMs, this, &Connection::finish);
#else
        m_socket->disconnectFromHost();
#endif
    };
    connect(m_socket, &QTcpSocket::bytesWritten, this, halfClose);
    // The direct call after this is needed because bytesWritten may never come again, for instance
    // when nothing was written at all.
    m_socket->flush();
    halfClose();
}

void Connection::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (auto sent = std::exchange(m_pendingSent, nullptr))
        sent();
    m_idleTimer.stop();
    // Cut off before abort(), whose signals would otherwise come back into this object.
    m_socket->disconnect(this);
    m_socket->abort();
    emit closed();
    // Callers further up the stack, such as processBuffer(), still use the object; they see
    // m_finished and stop.
    deleteLater();
}

}
