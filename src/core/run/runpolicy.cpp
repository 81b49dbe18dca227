#include "core/run/runpolicy.h"
#include "core/text/jsonreader.h"

#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

namespace {
QUrl normalised(const QUrl& url)
{
    QUrl u = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (u.path().isEmpty())
        u.setPath(QStringLiteral("/"));
    return u;
}

bool sameAddress(const QUrl& a, const QUrl& b)
{
    const QUrl x = normalised(a);
    const QUrl y = normalised(b);
    return x.scheme().compare(y.scheme(), Qt::CaseInsensitive) == 0 && x.host().compare(y.host(), Qt::CaseInsensitive) == 0
        && x.port(x.scheme() == QLatin1String("https") ? 443 : 80) == y.port(y.scheme() == QLatin1String("https") ? 443 : 80)
        && x.path() == y.path() && x.query() == y.query();
}

QString attribute(const QString& tag, const QString& name)
{
    const QRegularExpression re(QStringLiteral("\\s%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))").arg(name),
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(tag);
    if (!m.hasMatch())
        return QString();
    for (int i = 1; i <= 3; ++i)
        if (m.capturedStart(i) >= 0)
            return m.captured(i);
    return QString();
}
}

QString RunSummary::line() const
{
    return QStringLiteral("summary: applied=%1 already=%2 failed=%3 filtered=%4 unreadable=%5 skipped=%6")
        .arg(applied)
        .arg(already)
        .arg(failed)
        .arg(filtered)
        .arg(unreadable)
        .arg(skipped);
}

QString RunSummary::text() const
{
    return QStringLiteral("申请成功%1 已申请%2 失败%3 过滤%4 无法读取%5 跳过%6")
        .arg(applied)
        .arg(already)
        .arg(failed)
        .arg(filtered)
        .arg(unreadable)
        .arg(skipped);
}

bool RunSummary::operator==(const RunSummary& o) const
{
    return applied == o.applied && already == o.already && failed == o.failed && filtered == o.filtered
        && unreadable == o.unreadable && skipped == o.skipped;
}

bool holdsLoginForm(const QByteArray& html, const QString& loginUrl)
{
    static const QRegularExpression formTag(QStringLiteral("<form\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QString text = QString::fromUtf8(html);
    const QUrl login(loginUrl);
    auto it = formTag.globalMatch(text);
    while (it.hasNext()) {
        const QString tag = it.next().captured(0);
        if (attribute(tag, QStringLiteral("method")).compare(QLatin1String("post"), Qt::CaseInsensitive) != 0)
            continue;
        const QString action = attribute(tag, QStringLiteral("action"));
        if (action.isEmpty())
            continue;
        if (sameAddress(login.resolved(QUrl(action)), login))
            return true;
    }
    return false;
}

AnswerKind classifyAnswer(const ApplyAnswer& answer, const QString& loginUrl)
{
    const QUrl login(loginUrl);
    if (answer.httpStatus >= 300 && answer.httpStatus < 400) {
        if (!answer.location.isEmpty() && sameAddress(login.resolved(QUrl(answer.location)), login))
            return AnswerKind::NotLoggedIn;
        return AnswerKind::NoAnswer;
    }
    bool read = false;
    const QVariant json = readJson(QString::fromUtf8(answer.body), read);
    const QVariantMap map = json.toMap();
    if (read && json.typeId() == QMetaType::QVariantMap
        && (map.contains(QStringLiteral("Result")) || map.contains(QStringLiteral("Message")))) {
        const QString message = map.value(QStringLiteral("Message")).toString();
        if (map.value(QStringLiteral("Result")).toBool())
            return AnswerKind::Applied;
        if (message.contains(QStringLiteral("已申请过")))
            return AnswerKind::Already;
        if (message.contains(QStringLiteral("登录")))
            return AnswerKind::NotLoggedIn;
        return AnswerKind::Refused;
    }
    if (holdsLoginForm(answer.body, loginUrl))
        return AnswerKind::NotLoggedIn;
    return AnswerKind::NoAnswer;
}

Backoff::Backoff(int firstMs, int maxMs)
    : m_firstMs(qMax(0, firstMs))
    , m_maxMs(qMax(0, maxMs))
{
}

int Backoff::failed()
{
    ++m_inARow;
    if (m_inARow < RunPolicy::kBackoffAfterFailures || givenUp())
        return 0;
    qint64 wait = m_firstMs;
    for (int i = RunPolicy::kBackoffAfterFailures; i < m_inARow && wait < m_maxMs; ++i)
        wait *= 2;
    return int(qMin<qint64>(wait, m_maxMs));
}

void Backoff::answered()
{
    m_inARow = 0;
}

int Pacer::waitBefore() const
{
    if (m_delayMs <= 0 || !m_sinceAnswer.isValid())
        return 0;
    return int(qMax<qint64>(0, m_delayMs - m_sinceAnswer.elapsed()));
}
