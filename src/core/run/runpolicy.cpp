/*
 * Reads the site's replies and keeps the counters that pace a run. classifyAnswer goes by the HTTP
 * status first, then by the JSON, then by a login form in the HTML; the message of a refusal goes
 * on to refusalKind, where the order of the word checks decides. pageFailure judges a page and
 * returns a reason text, which failureWords can turn into words for the window. Backoff, Pacer and
 * SameRefusal do not wait or stop anything themselves: they return milliseconds or a flag, and the
 * caller must act on it.
 */
#include "core/run/runpolicy.h"
#include "core/text/jsonreader.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantMap>

namespace {
// Words in a refusal that may mean the session is gone; the site's own page decides.
const char* const kLoginWords[] = {"登录", "登陆", "未登", "login", "log in", "logged", "sign in", "signin", "signed in",
                                   "session", "unauthori"};
const char kAlreadyWords[] = "已申请过";
const char kErrorPageMark[] = "程序出错了";

QUrl normalised(const QUrl& url)
{
    QUrl u = url.adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments);
    if (u.path().isEmpty())
        u.setPath(QStringLiteral("/"));
    return u;
}

int portOf(const QUrl& u)
{
    return u.port(u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// The login address, whatever the site adds to its query ("/?ReturnUrl=%2FHome%2FApply"):
// same scheme, host, port and path, and every query item of the login address kept.
bool isLoginAddress(const QUrl& candidate, const QUrl& login)
{
    const QUrl x = normalised(candidate);
    const QUrl y = normalised(login);
    // Scheme and host ignore case, but the path must match exactly: "/Login" is not "/login".
    if (x.scheme().compare(y.scheme(), Qt::CaseInsensitive) != 0 || x.host().compare(y.host(), Qt::CaseInsensitive) != 0
        || portOf(x) != portOf(y) || x.path() != y.path())
        return false;
    const QList<QPair<QString, QString>> have = QUrlQuery(x).queryItems(QUrl::FullyDecoded);
    // The test goes one way only, so extra items in the candidate do no harm: a login address
    // "/?a=1" accepts "/?a=1&b=2" but not "/?b=2".
    for (const auto& item : QUrlQuery(y).queryItems(QUrl::FullyDecoded))
        if (!have.contains(item))
            return false;
    return true;
}

QString attribute(const QString& tag, const QString& name)
{
    // The leading \s keeps "action" from matching inside "data-action". The three groups take a
    // double-quoted, a single-quoted and a bare value. The name enters the pattern unescaped, so
    // it must hold no regex characters.
    const QRegularExpression re(QStringLiteral("\\s%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))").arg(name),
                                QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(tag);
    if (!m.hasMatch())
        return QString();
    // capturedStart() is -1 for a group that took no part, which tells it from a group that
    // matched an empty value.
    for (int i = 1; i <= 3; ++i)
        if (m.capturedStart(i) >= 0)
            return m.captured(i);
    return QString();
}

bool containsAny(const QString& text, const QStringList& words)
{
    // An empty word is contained in every text, so without this check one blank entry would match
    // each refusal.
    for (const QString& w : words)
        if (!w.isEmpty() && text.contains(w, Qt::CaseInsensitive))
            return true;
    return false;
}

bool namesTheLogin(const QString& message)
{
    for (const char* w : kLoginWords)
        if (message.contains(QString::fromUtf8(w), Qt::CaseInsensitive))
            return true;
    return false;
}

// A refusal in the site's words: what it is about.
AnswerKind refusalKind(const QString& message, const RefusalWords& words)
{
    // The account first: "您今天已申请过5件试用" is a quota, not an item applied for before.
    if (containsAny(message, words.account))
        return AnswerKind::RefusedAccount;
    // The configured lists come before the built-in words: a message with both a slow-down word
    // and "已申请过" reads as SlowDown.
    if (containsAny(message, words.slowDown))
        return AnswerKind::SlowDown;
    if (message.contains(QString::fromUtf8(kAlreadyWords)))
        return AnswerKind::Already;
    // Checked after the more specific words, as a login word may turn up in a refusal about
    // something else. A message that matches nothing, an empty one included, is taken to be about
    // the item.
    if (namesTheLogin(message))
        return AnswerKind::MayBeLoggedOut;
    return AnswerKind::RefusedItem;
}
}

QString RunSummary::line() const
{
    // Each arg() fills the lowest marker left, and %10 is read as ten, so the calls must stay in
    // the order of the names.
    return QStringLiteral("summary: applied=%1 already=%2 refused=%3 failed=%4 filtered=%5 unreadable=%6 skipped=%7 "
                          "wouldapply=%8 lostpages=%9 lostitems=%10")
        .arg(applied)
        .arg(already)
        .arg(refused)
        .arg(failed)
        .arg(filtered)
        .arg(unreadable)
        .arg(skipped)
        .arg(wouldApply)
        .arg(lostPages)
        .arg(lostItems);
}

QString RunSummary::text() const
{
    QString text = QStringLiteral("申请成功%1 已申请%2 拒绝%3 失败%4 过滤%5 无法读取%6 跳过%7")
                       .arg(applied)
                       .arg(already)
                       .arg(refused)
                       .arg(failed)
                       .arg(filtered)
                       .arg(unreadable)
                       .arg(skipped);
    // The lost counts appear only when there are some; wouldApply is not part of this text, unlike
    // in line().
    if (lostSome())
        text += QStringLiteral(" 未读列表页%1 未读商品页%2").arg(lostPages).arg(lostItems);
    return text;
}

bool RunSummary::operator==(const RunSummary& o) const
{
    // A new counter has to be added here as well, or two summaries that differ only in it compare
    // equal.
    return applied == o.applied && already == o.already && refused == o.refused && failed == o.failed
        && filtered == o.filtered && unreadable == o.unreadable && skipped == o.skipped && wouldApply == o.wouldApply
        && lostPages == o.lostPages && lostItems == o.lostItems;
}

QStringList RefusalWords::split(const QString& text)
{
    QStringList words;
    for (const QString& raw : text.split(QLatin1Char('*'))) {
        const QString w = raw.trimmed();
        if (!w.isEmpty())
            words << w;
    }
    return words;
}

bool holdsLoginForm(const QString& html, const QString& loginUrl)
{
    static const QRegularExpression formTag(QStringLiteral("<form\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    const QUrl login(loginUrl);
    auto it = formTag.globalMatch(html);
    while (it.hasNext()) {
        const QString tag = it.next().captured(0);
        // A form without a method gives an empty text here and is passed over, which fits HTML,
        // where such a form uses GET.
        if (attribute(tag, QStringLiteral("method")).compare(QLatin1String("post"), Qt::CaseInsensitive) != 0)
            continue;
        const QString action = attribute(tag, QStringLiteral("action"));
        // An empty action would resolve to the login address itself, and any such form that posts
        // would then pass for the login form.
        if (action.isEmpty())
            continue;
        // The action may carry character references ("&amp;") like any attribute.
        QString decoded = action;
        decoded.replace(QLatin1String("&amp;"), QLatin1String("&"));
        if (isLoginAddress(login.resolved(QUrl(decoded)), login))
            return true;
    }
    return false;
}

AnswerReading classifyAnswer(const SiteAnswer& answer, const QString& loginUrl, const RefusalWords& words)
{
    // Comes before everything else: a cut answer counts as failed even if its status was 200.
    if (answer.cut || answer.httpStatus == 0)
        return {AnswerKind::Failed, QStringLiteral("no answer")};
    const QUrl login(loginUrl);
    const int status = answer.httpStatus;
    // Redirects are settled by their target alone; the body is not read.
    if (status >= 300 && status < 400) {
        if (!answer.location.isEmpty() && isLoginAddress(login.resolved(QUrl(answer.location)), login))
            return {AnswerKind::MayBeLoggedOut, QStringLiteral("跳转到登录页")};
        return {AnswerKind::Failed, QStringLiteral("HTTP %1").arg(status)};
    }
    bool read = false;
    const QVariant json = readJson(answer.text, read);
    const QVariantMap map = json.toMap();
    // Only a JSON object with at least one of the two keys counts as an answer; an array, a bare
    // value or an unrelated object does not.
    const bool isAnswer = read && json.typeId() == QMetaType::QVariantMap
        && (map.contains(QStringLiteral("Result")) || map.contains(QStringLiteral("Message")));
    const QString message = isAnswer ? map.value(QStringLiteral("Message")).toString().trimmed() : QString();
    auto orStatus = [&](const QString& text) { return text.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : text; };
    // 401, 403 and 429 must be picked out before the general check for 400 and above, which would
    // turn them into Failed.
    if (status == 401 || status == 403)
        return {AnswerKind::MayBeLoggedOut, orStatus(message)};
    if (status == 429)
        return {AnswerKind::SlowDown, orStatus(message)};
    if (status >= 400)
        return {AnswerKind::Failed, QStringLiteral("HTTP %1").arg(status)};
    if (isAnswer) {
        // A true result wins over any message.
        if (map.value(QStringLiteral("Result")).toBool())
            return {AnswerKind::Applied, message};
        return {refusalKind(message, words), message.isEmpty() ? QStringLiteral("申请被拒绝") : message};
    }
    // Reached only with a status below 300: a login page delivered as an ordinary page shows up
    // here.
    if (holdsLoginForm(answer.text, loginUrl))
        return {AnswerKind::MayBeLoggedOut, QStringLiteral("返回了登录页")};
    return {AnswerKind::Failed, answer.body.trimmed().isEmpty() ? QStringLiteral("empty answer") : QStringLiteral("not JSON")};
}

QString failureWords(const QString& why)
{
    // The keys must match the reason texts letter for letter, such as those of pageFailure; a text
    // changed in one place only would reach the window untranslated.
    static const QHash<QString, QString> words = {
        {QStringLiteral("no answer"), QStringLiteral("网站无响应")},
        {QStringLiteral("cut short"), QStringLiteral("网站的回答不完整")},
        {QStringLiteral("empty"), QStringLiteral("网站的回答是空的")},
        {QStringLiteral("empty answer"), QStringLiteral("网站的回答是空的")},
        {QStringLiteral("not JSON"), QStringLiteral("网站的回答无法读取")},
        {QStringLiteral("the site's error page"), QStringLiteral("网站出错")},
        {QStringLiteral("no session"), QStringLiteral("没有登录")},
        {QStringLiteral("session lost"), QStringLiteral("登录已失效")},
    };
    const auto it = words.constFind(why);
    return it != words.cend() ? *it : why;
}

QString pageFailure(const SiteAnswer& page)
{
    if (page.httpStatus == 0)
        return QStringLiteral("no answer");
    if (page.cut)
        return QStringLiteral("cut short");
    // Any redirect is a failure for a page, whereas classifyAnswer looks at where it leads.
    if (page.httpStatus >= 300)
        return QStringLiteral("HTTP %1").arg(page.httpStatus);
    if (page.text.trimmed().isEmpty())
        return QStringLiteral("empty");
    // An error page can come with status 200 and so pass the checks above. Looked for before the
    // closing tag, so that an error page without one is not reported as cut short.
    if (page.text.contains(QString::fromUtf8(kErrorPageMark)))
        return QStringLiteral("the site's error page");
    // Catches a page that ends early although its cut flag is not set.
    if (!page.text.contains(QLatin1String("</html>"), Qt::CaseInsensitive))
        return QStringLiteral("cut short");
    return QString();
}

Backoff::Backoff(int firstMs, int maxMs, int waitFrom)
    : m_firstMs(qMax(0, firstMs))
    , m_maxMs(qMax(0, maxMs))
    , m_waitFrom(qMax(1, waitFrom))
{
}

int Backoff::failed()
{
    ++m_inARow;
    // Returns 0 both before the waits begin and once the run should give up, so the caller has to
    // ask givenUp() as well.
    if (m_inARow < m_waitFrom || givenUp())
        return 0;
    qint64 wait = m_firstMs;
    // With the defaults, failures 3 to 7 give 2000, 4000, 8000, 16000 and 32000 ms; the eighth
    // reaches 64000 and is capped to 60000. The loop ends once the maximum is reached, which also
    // keeps the doubling from overflowing.
    for (int i = m_waitFrom; i < m_inARow && wait < m_maxMs; ++i)
        wait *= 2;
    return int(qMin<qint64>(wait, m_maxMs));
}

void Backoff::answered()
{
    m_inARow = 0;
}

int Pacer::waitBefore() const
{
    // The timer is invalid until answered() has been called once, which is what lets the first
    // application go at once.
    if (m_delayMs <= 0 || !m_sinceAnswer.isValid())
        return 0;
    // With a delay of 5000 ms and 1200 ms gone since the answer, 3800 remain; a longer gap gives
    // 0, not a negative wait.
    return int(qMax<qint64>(0, m_delayMs - m_sinceAnswer.elapsed()));
}

bool SameRefusal::refused(const QString& message)
{
    // The messages A, A, B, B, B count 1, 2, 1, 2, 3, so the last one returns true, and so does
    // each further B. An empty message equals the initial m_message and still starts at 1.
    if (message == m_message) {
        ++m_inARow;
    } else {
        m_message = message;
        m_inARow = 1;
    }
    return m_inARow >= RunPolicy::kSameRefusalInARow;
}

void SameRefusal::reset()
{
    m_message.clear();
    m_inARow = 0;
}
