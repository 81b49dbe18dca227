#include "core/judges/applyanswer.h"
#include "core/judges/siteaddress.h"
#include "core/text/jsonreader.h"

#include <QVariantMap>

namespace {
// Words in a refusal that may mean the session is gone; the site's own page decides.
const char* const kLoginWords[] = {"登录", "登陆", "未登", "login", "log in", "logged", "sign in", "signin", "signed in",
                                   "session", "unauthori"};
const char kAlreadyWords[] = "已申请过";
// Of the default account words, those no item can be meant by.
const char* const kBanWords[] = {"账号已被", "封号"};

bool containsAny(const QString& text, const QStringList& words)
{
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

using Kind = ApplicationVerdict::Kind;

// A refusal in the site's words: what it is about.
Kind refusalKind(const QString& message, const RefusalWords& words)
{
    // "您今天已申请过该商品" is this item applied for before, whatever else it says.
    if (message.contains(QString::fromUtf8(kAlreadyWords)))
        return Kind::Already;
    for (const QString& w : words.account)
        if (RefusalWords::isBanWord(w) && message.contains(w, Qt::CaseInsensitive))
            return Kind::AccountBanned;
    if (containsAny(message, words.slowDown))
        return Kind::SlowDown;
    if (containsAny(message, words.account))
        return Kind::AccountCandidate;
    if (namesTheLogin(message))
        return Kind::MayBeLoggedOut;
    return Kind::RefusedItem;
}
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

bool RefusalWords::isBanWord(const QString& word)
{
    for (const char* w : kBanWords)
        if (word == QString::fromUtf8(w))
            return true;
    return false;
}

ApplicationVerdict ApplyAnswer::judge(const SiteAnswer& answer, const QString& loginUrl, const RefusalWords& words)
{
    const QUrl login(loginUrl);
    const int status = answer.httpStatus;
    if (!answer.mayHaveArrived())
        return {Kind::Failed, answer.transportWhy()};
    if (status == 0)
        return {Kind::Unknown, answer.transportWhy()};
    // A redirect is a redirect whatever its body.
    if (status >= 300 && status < 400) {
        if (answer.redirect.isValid() && SiteAddress::isLoginAddress(answer.redirect, login))
            return {Kind::MayBeLoggedOut, QStringLiteral("跳转到登录页")};
        return {Kind::Failed, QStringLiteral("HTTP %1").arg(status)};
    }
    bool read = false;
    const QVariant json = readJson(answer.text, read);
    const QVariantMap map = json.toMap();
    const bool isAnswer = answer.whole() && read && json.typeId() == QMetaType::QVariantMap
        && (map.contains(QStringLiteral("Result")) || map.contains(QStringLiteral("Message")));
    const QString message = isAnswer ? map.value(QStringLiteral("Message")).toString().trimmed() : QString();
    auto orStatus = [&](const QString& text) { return text.isEmpty() ? QStringLiteral("HTTP %1").arg(status) : text; };
    if (status == 401 || status == 403)
        return {Kind::MayBeLoggedOut, orStatus(message)};
    if (status == 429)
        return {Kind::SlowDown, orStatus(message)};
    if (status >= 400 || status < 200)
        return {Kind::Failed, QStringLiteral("HTTP %1").arg(status)};
    if (isAnswer) {
        // A true result wins over any message.
        if (map.value(QStringLiteral("Result")).toBool())
            return {Kind::Applied, message};
        return {refusalKind(message, words), message.isEmpty() ? QStringLiteral("申请被拒绝") : message};
    }
    // The first bytes of a login page are enough to know it, whatever its size.
    if (SiteAddress::holdsLoginForm(SiteAddress::beforeNul(answer.text), loginUrl))
        return {Kind::MayBeLoggedOut, QStringLiteral("返回了登录页")};
    if (!answer.whole())
        return {Kind::Unknown, answer.transportWhy()};
    return {Kind::Failed, answer.body.trimmed().isEmpty() ? QStringLiteral("empty answer") : QStringLiteral("not JSON")};
}

QString ApplyAnswer::replyState(const QByteArray& reply)
{
    const QVariantMap answer = readJson(QString::fromUtf8(reply)).toMap();
    const QString message = answer.value(QStringLiteral("Message")).toString();
    const bool result = answer.value(QStringLiteral("Result")).toBool();
    if (!result && message.contains(QString::fromUtf8(kAlreadyWords)))
        return QStringLiteral("已申请");
    if (result)
        return QStringLiteral("申请成功");
    return QString();
}
