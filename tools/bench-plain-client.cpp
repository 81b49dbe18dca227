// The network minimum of a run, for tools/bench-run: the same exchanges as miaolu-cli makes
// with every filter off and no history (the login form, each list page, each item page, each
// application), one after another through one QNetworkAccessManager, without a browser
// engine and without pictures. With --thumbnails each listed item's picture is fetched too,
// as the window shows it: one at a time on a second manager while the run goes on (never
// more than two requests at once), and the client ends when the last has arrived.
//   bench-plain-client ROOT_URL USER PASSWORD TAOBAO [--pages N] [--thumbnails]
// Prints "applied=N items=N" on standard output; status 1 when the login was refused.
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>
#include <QUrl>
#include <cstdio>
#include <functional>

namespace {
QNetworkAccessManager* nam = nullptr;

// Pictures one at a time, beside the run.
class Pictures
{
public:
    void add(const QUrl& url)
    {
        m_queue.append(url);
        next();
    }
    void waitForAll()
    {
        QEventLoop loop;
        m_idle = [&loop] { loop.quit(); };
        if (m_busy)
            loop.exec();
        m_idle = nullptr;
    }

private:
    void next()
    {
        if (m_busy || m_queue.isEmpty())
            return;
        m_busy = true;
        QNetworkReply* reply = m_manager.get(QNetworkRequest(m_queue.takeFirst()));
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            reply->readAll();
            reply->deleteLater();
            m_busy = false;
            next();
            if (!m_busy && m_idle)
                m_idle();
        });
    }

    QNetworkAccessManager m_manager;
    QList<QUrl> m_queue;
    bool m_busy = false;
    std::function<void()> m_idle;
};

QByteArray wait(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

QByteArray get(const QUrl& url)
{
    return wait(nam->get(QNetworkRequest(url)));
}

QByteArray post(const QUrl& url, const QByteArray& body)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded; charset=UTF-8"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return wait(nam->post(request, body));
}

QString between(const QString& text, const QString& start, const QString& end, qsizetype from = 0)
{
    const qsizetype a = text.indexOf(start, from);
    if (a < 0)
        return QString();
    const qsizetype b = text.indexOf(end, a + start.size());
    return b < 0 ? QString() : text.mid(a + start.size(), b - a - start.size());
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool thumbnails = args.removeAll(QStringLiteral("--thumbnails")) > 0;
    int pageLimit = 0;
    if (const qsizetype i = args.indexOf(QStringLiteral("--pages")); i >= 0 && i + 1 < args.size()) {
        pageLimit = args.at(i + 1).toInt();
        args.remove(i, 2);
    }
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: bench-plain-client ROOT_URL USER PASSWORD TAOBAO [--pages N] [--thumbnails]\n");
        return 2;
    }
    QNetworkAccessManager manager;
    nam = &manager;
    manager.setCookieJar(new QNetworkCookieJar(&manager));
    QUrl root(args.at(0));
    if (!root.path().endsWith(QLatin1Char('/')))
        root.setPath(root.path() + QLatin1Char('/'));
    auto at = [&root](const QString& path) { return root.resolved(QUrl(path)); };

    const QString login = QString::fromUtf8(
        post(root, "username=" + args.at(1).toUtf8().toPercentEncoding() + "&password=" + args.at(2).toUtf8().toPercentEncoding()
                       + "&type=1"));
    if (!login.contains(QLatin1String("top-nickname")))
        return 1;

    const QString taobao = QLatin1Char('"') + args.at(3) + QLatin1Char('"');
    const QString listPath = QStringLiteral("list-1.html?type=1&order=1&cate=0&sort=1&pg=%1");
    QString page = QString::fromUtf8(get(at(listPath.arg(1))));
    int pages = between(page, QStringLiteral("pan>/<span>"), QStringLiteral("</span></")).toInt();
    if (pageLimit > 0 && pageLimit < pages)
        pages = pageLimit;
    Pictures pictures;
    int items = 0;
    int applied = 0;
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            page = QString::fromUtf8(get(at(listPath.arg(p))));
        const QStringList parts = page.split(QStringLiteral("<img class=\"tryimg dbd")).mid(1);
        for (const QString& part : parts) {
            const QString path = between(part, QStringLiteral("<a href=\"/"), QStringLiteral("\" tar"));
            if (path.isEmpty())
                continue;
            ++items;
            const QString html = QString::fromUtf8(get(at(path)));
            const QString id = QString(path).remove(QLatin1String(".html"));
            // An item page without its details is dropped, as the run drops it.
            if (!html.contains(QLatin1String("h2 title=\""))
                || between(html, QStringLiteral("返还金额：<strong>"), QStringLiteral("</strong>")).isEmpty())
                continue;
            const QByteArray answer = post(at(QStringLiteral("Home/Apply")),
                                           "applyType=0&id=" + id.toUtf8().toPercentEncoding() + "&leaveMessage="
                                               + QStringLiteral("很喜欢，希望能试用").toUtf8().toPercentEncoding()
                                               + "&taobao=" + taobao.toUtf8().toPercentEncoding());
            if (answer.contains("Result"))
                ++applied;
            if (thumbnails) {
                const QString picture = between(html, QStringLiteral("\"bdPic\": \""), QStringLiteral("\","));
                if (!picture.isEmpty())
                    pictures.add(root.resolved(QUrl(picture)));
            }
        }
    }
    pictures.waitForAll();
    std::printf("applied=%d items=%d\n", applied, items);
    return 0;
}
