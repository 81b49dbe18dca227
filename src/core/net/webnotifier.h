#pragma once
// Tells a web address how a run ended: a push service of the user's (ntfy, Gotify, Bark, a
// chat bot, ...). Any failure is the notifier's alone; it never changes the run's outcome.
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

class QNetworkAccessManager;
class QNetworkRequest;

struct Notice
{
    QString title;
    QString text;
    QList<QPair<QString, QVariant>> fields;   // the run's counts and end, sent beside the text
};

class WebNotifier : public QObject
{
    Q_OBJECT
public:
    explicit WebNotifier(QObject* parent = nullptr);

    // Why the address can't be called (not http or https, no host); empty when it can.
    static QString refusal(const QString& url);
    // What a log or a message may show of the address: scheme and host. The rest may be
    // the token that lets anyone post to the user's phone.
    static QString shownAs(const QString& url);
    // With "{title}" or "{text}" in the address: a GET with them filled in, percent-encoded.
    // Else a POST of JSON: "title", "text" (also as "message", the name several services
    // read) and the fields. body receives what the POST carries.
    static QNetworkRequest request(const QString& url, const Notice& notice, QByteArray* body);

    // Sends the notice; done() follows exactly once, within NetLimits' notify limit.
    void send(const QString& url, const Notice& notice);

Q_SIGNALS:
    // detail: empty on success, else why it failed ("HTTP 500", "no answer within 10 s", ...).
    void done(const QString& detail);

private:
    QNetworkAccessManager* m_manager = nullptr;
};
