#pragma once
// One answer of the site as the network layer knows it. Whether the body came whole is the
// transport's word (Content-Length or the last chunk reached, no error); nothing downstream
// guesses it from the page's words.
#include <QByteArray>
#include <QString>
#include <QUrl>

struct SiteAnswer
{
    enum class Transport {
        Whole,         // the body came to its end
        NotSent,       // no web address: nothing left the program
        Refused,       // no connection (refused, host unknown): the request never reached the site
        TimedOut,      // the deadline ended it
        OverCap,       // the size cap ended it; body holds its first bytes
        Broken,        // the connection ended before the body did
        CrossOrigin,   // a redirect to another site, not followed
        NotShown,      // it came, but the browser engine could not show it (error says why)
    };

    Transport transport = Transport::NotSent;
    int httpStatus = 0;        // 0: no HTTP status came
    QUrl url;                  // the address that answered (after redirects on the same site)
    QUrl redirect;             // where a 3xx points, resolved against url
    QByteArray contentType;
    QByteArray charset;        // as declared: the header, else the page's <meta>
    QByteArray body;           // what came, at most the request's cap
    QString text;              // body decoded by its charset (for a page the engine built: its HTML)
    QString error;             // the transport's words when it was not whole

    bool whole() const { return transport == Transport::Whole; }
    // Whether the request may have reached the site (an application may have been taken).
    bool mayHaveArrived() const { return transport != Transport::NotSent && transport != Transport::Refused; }
    // Why the answer is not whole, in the words failureWords() knows ("no answer", "cut short", ...);
    // empty when it is.
    QString transportWhy() const;
};
