#include "core/session/keptsession.h"
#include "core/platform/passwordvault.h"
#include "core/platform/privatefiles.h"
#include "core/session/websession.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

namespace {
// Written into each record and compared on reading; raising it makes the files kept so far
// unreadable, so their accounts must log in again.
constexpr int kFormat = 1;
// A kept session is a few cookies; anything larger is not ours.
constexpr qint64 kFileMaxBytes = 256 * 1024;
const QString kSuffix = QStringLiteral(".session");

std::optional<KeptSession> loadFile(const QString& path)
{
    // A file someone else could have put there or may change is never read.
    if (PrivateFiles::secretFileTrust(path) != PrivateFiles::Trust::Trusted)
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kFileMaxBytes)
        return std::nullopt;
    // The read has its own bound, so a file that grows after the size check still can't fill
    // memory.
    const auto plain = PasswordVault::unprotect(file.read(kFileMaxBytes + 1));
    if (!plain) {
        qDebug() << "kept session not readable" << path;
        return std::nullopt;
    }
    // Text that isn't a JSON object gives an empty one, whose format reads as 0 and fails the
    // check below.
    const QJsonObject o = QJsonDocument::fromJson(*plain).object();
    if (o.value(QLatin1String("format")).toInt() != kFormat)
        return std::nullopt;
    KeptSession kept;
    kept.account = o.value(QLatin1String("account")).toString();
    kept.taobao = o.value(QLatin1String("taobao")).toString();
    kept.site = o.value(QLatin1String("site")).toString();
    kept.savedAt = QDateTime::fromString(o.value(QLatin1String("saved")).toString(), Qt::ISODateWithMs);
    kept.failedLogins = qMax(0, o.value(QLatin1String("failedLogins")).toInt());
    for (const QJsonValue& v : o.value(QLatin1String("cookies")).toArray()) {
        const QJsonObject c = v.toObject();
        // An entry that doesn't hold exactly one cookie is skipped; the others are still kept.
        const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(QByteArray::fromBase64(c.value(QLatin1String("raw")).toString().toLatin1()));
        if (parsed.size() != 1)
            continue;
        QNetworkCookie cookie = parsed.first();
        // Exactly as it was: parsing would turn a host's own cookie into one of its domain.
        cookie.setDomain(c.value(QLatin1String("domain")).toString());
        kept.cookies.append(cookie);
    }
    if (kept.account.isEmpty())
        return std::nullopt;
    return kept;
}

bool domainMatches(const QString& host, QString domain)
{
    if (domain.isEmpty())
        return true;   // host-only: set by the host itself
    if (domain.startsWith(QLatin1Char('.')))
        domain.remove(0, 1);
    return host.compare(domain, Qt::CaseInsensitive) == 0
        || host.endsWith(QLatin1Char('.') + domain, Qt::CaseInsensitive);
}
}

QString KeptSession::folderFor(const QString& settingsFolder)
{
    return settingsFolder + QStringLiteral("/sessions");
}

QString KeptSession::fileFor(const QString& folder, const QString& account)
{
    // The first 32 hex digits of the hash, so the same account gives the same file and a new save
    // replaces its earlier one.
    const QByteArray hash = QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return folder + QLatin1Char('/') + QString::fromLatin1(hash) + kSuffix;
}

QString KeptSession::siteOf(const QString& loginUrl)
{
    const QUrl url(loginUrl.trimmed());
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
        .toString(QUrl::FullyEncoded);
}

QList<QNetworkCookie> KeptSession::forSite(const QList<QNetworkCookie>& cookies, const QString& loginUrl)
{
    // An address without a host gets no cookies; without that test, cookies with an empty domain
    // would match it.
    const QString host = QUrl(loginUrl.trimmed()).host();
    QList<QNetworkCookie> own;
    for (const QNetworkCookie& cookie : cookies)
        if (!host.isEmpty() && domainMatches(host, cookie.domain()))
            own.append(cookie);
    return own;
}

std::optional<KeptSession> KeptSession::load(const QString& folder, const QString& account)
{
    auto kept = loadFile(fileFor(folder, account));
    // The file name holds only a shortened hash, so the account inside the sealed record decides
    // whether it is the right one.
    if (kept && kept->account != account)
        return std::nullopt;
    return kept;
}

std::optional<KeptSession> KeptSession::latest(const QString& folder, const QString& site)
{
    std::optional<KeptSession> best;
    // File names don't tell the account or site, so each file has to be opened and unsealed to be
    // judged.
    const QStringList files = QDir(folder).entryList({QLatin1Char('*') + kSuffix}, QDir::Files);
    for (const QString& name : files) {
        auto kept = loadFile(folder + QLatin1Char('/') + name);
        // A record without cookies holds only a count of refused logins and can't resume a
        // session.
        if (!kept || kept->cookies.isEmpty() || kept->site != site)
            continue;
        if (!best || kept->savedAt > best->savedAt)
            best = std::move(kept);
    }
    return best;
}

bool KeptSession::save(const QString& folder, QString* why) const
{
    // Said by the caller, once: a keeper retries at every change.
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!PrivateFiles::makeFolder(folder))
        return fail(QStringLiteral("cannot make the folder %1").arg(folder));
    QJsonArray cookieList;
    for (const QNetworkCookie& cookie : cookies) {
        QJsonObject c;
        c.insert(QLatin1String("raw"), QString::fromLatin1(cookie.toRawForm(QNetworkCookie::Full).toBase64()));
        c.insert(QLatin1String("domain"), cookie.domain());
        cookieList.append(c);
    }
    QJsonObject o;
    o.insert(QLatin1String("format"), kFormat);
    o.insert(QLatin1String("account"), account);
    o.insert(QLatin1String("taobao"), taobao);
    o.insert(QLatin1String("site"), site);
    o.insert(QLatin1String("saved"), savedAt.toString(Qt::ISODateWithMs));
    o.insert(QLatin1String("failedLogins"), failedLogins);
    o.insert(QLatin1String("cookies"), cookieList);
    // Without the key nothing is written rather than the cookies in the clear.
    const QByteArray sealed = PasswordVault::protect(QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (sealed.isEmpty())
        return fail(QStringLiteral("the password key in %1 can't be used").arg(PasswordVault::keyFolder()));
    const QString file = fileFor(folder, account);
    const QString temp = file + QStringLiteral(".partial-")
        + QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    if (const QString error = PrivateFiles::replaceFile(file, temp, sealed); !error.isEmpty())
        return fail(error);
    return true;
}

bool KeptSession::forget(const QString& folder, const QString& account)
{
    const QString file = fileFor(folder, account);
    // A file that was never there counts as forgotten; false means one is still on disk.
    return !QFileInfo::exists(file) || QFile::remove(file);
}

int KeptSession::countFailedLogin(const QString& folder, const QString& account, const QString& loginUrl)
{
    KeptSession kept = load(folder, account).value_or(KeptSession());
    if (kept.account.isEmpty()) {
        kept.account = account;
        kept.site = siteOf(loginUrl);
    }
    ++kept.failedLogins;
    kept.savedAt = QDateTime::currentDateTime();
    if (QString why; !kept.save(folder, &why))
        qDebug() << "failed logins not kept:" << why;
    return kept.failedLogins;
}

SessionKeeper::SessionKeeper(WebSession* session, QString folder)
    : QObject(session)
    , m_session(session)
    , m_folder(std::move(folder))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &SessionKeeper::save);
    connect(session, &WebSession::cookiesChanged, this, [this] {
        if (!m_stopped)
            m_settle.start();
    });
    connect(session, &WebSession::loggedIn, this, &SessionKeeper::save);
    connect(session, &WebSession::renewed, this, &SessionKeeper::save);
    connect(session, &WebSession::lost, this, [this] {
        // Gone for good: the next start logs in afresh instead of trying it.
        if (m_session && !m_stopped) {
            m_settle.stop();
            KeptSession::forget(m_folder, m_session->account());
        }
    });
    // Let go (a newer login took its place): it never writes over the one in use.
    connect(session, &WebSession::retired, this, [this] {
        m_settle.stop();
        m_stopped = true;
    });
    if (session->isLoggedIn())
        save();
}

SessionKeeper* SessionKeeper::of(const WebSession* session)
{
    return session ? session->findChild<SessionKeeper*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void SessionKeeper::forget()
{
    // Nothing sets this back, so later cookie changes or logins of this session don't bring the
    // file back.
    m_stopped = true;
    m_settle.stop();
    if (m_session)
        KeptSession::forget(m_folder, m_session->account());
}

void SessionKeeper::flush()
{
    // An active timer is the only sign of a pending change; without one nothing is written.
    if (m_settle.isActive()) {
        m_settle.stop();
        save();
    }
}

void SessionKeeper::save()
{
    m_settle.stop();
    if (m_stopped || !m_session || !m_session->isLoggedIn())
        return;
    KeptSession kept;
    kept.account = m_session->account();
    kept.taobao = m_session->taobaoAccount();
    kept.site = KeptSession::siteOf(m_session->site().loginUrl);
    kept.savedAt = QDateTime::currentDateTime();
    kept.cookies = KeptSession::forSite(m_session->cookies(), m_session->site().loginUrl);
    // Written only when changed: most changes are cookies of pages, settled together.
    QList<QByteArray> raw;
    for (const QNetworkCookie& cookie : std::as_const(kept.cookies))
        raw << cookie.toRawForm(QNetworkCookie::Full) + '\n' + cookie.domain().toUtf8();
    if (!m_failed && raw == m_lastSaved)
        return;
    QString why;
    const bool saved = kept.save(m_folder, &why);
    const bool firstFailure = !saved && !m_failed;
    if (saved && m_failed)
        qDebug() << "kept session saved again";
    m_failed = !saved;
    m_why = saved ? QString() : why;
    m_lastSaved = saved ? raw : QList<QByteArray>();
    if (firstFailure) {
        qDebug() << "kept session not saved:" << why;
        Q_EMIT saveFailed(why);
    }
}
