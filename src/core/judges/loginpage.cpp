#include "core/judges/loginpage.h"
#include "core/judges/itempage.h"
#include "core/text/textbetween.h"

#include <QRegularExpression>

namespace {
const char kMarkerNickname[] = "lass=\"top-nickname\" ti";
const char kMarkerRanking[] = "试用排行榜</a>";
const char kMarkerErrorPage[] = "程序出错了";
}

bool LoginPage::showsMarkers(const QString& html)
{
    return html.contains(QLatin1String(kMarkerNickname)) && html.contains(QString::fromUtf8(kMarkerRanking));
}

QString LoginPage::namedAccount(const QString& html)
{
    static const QRegularExpression title(QStringLiteral("lass=\"top-nickname\"\\s+title\\s*=\\s*\"([^\"]*)\""));
    const QRegularExpressionMatch m = title.match(html);
    return m.hasMatch() ? ItemPage::decodeEntities(m.captured(1)).trimmed() : QString();
}

LoginPageVerdict LoginPage::judge(const QString& html)
{
    static const QRegularExpression passwordField(QStringLiteral("<input[^>]*type\\s*=\\s*[\"']?password"),
                                                  QRegularExpression::CaseInsensitiveOption);
    // A field for a picture code, or the picture itself: no program should answer it.
    static const QRegularExpression codeField(
        QStringLiteral("<input(?![^>]*type\\s*=\\s*[\"']?hidden)[^>]*name\\s*=\\s*[\"']?[\\w-]*(code|captcha|yzm|verify)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression codePicture(QStringLiteral("<img[^>]*src\\s*=\\s*[\"']?[^\"'>]*(captcha|verify|vcode)"),
                                                QRegularExpression::CaseInsensitiveOption);
    LoginPageVerdict v;
    if (showsMarkers(html)) {
        v.kind = LoginPageVerdict::Kind::LoggedIn;
        v.account = namedAccount(html);
        return v;
    }
    if (html.contains(QString::fromUtf8(kMarkerErrorPage)))
        v.kind = LoginPageVerdict::Kind::ErrorPage;
    else if (passwordField.match(html).hasMatch())
        v.kind = codeField.match(html).hasMatch() || codePicture.match(html).hasMatch() ? LoginPageVerdict::Kind::CodeAsked
                                                                                          : LoginPageVerdict::Kind::LoginForm;
    return v;
}

LoginPage::Check LoginPage::check(const SiteAnswer& page)
{
    if (!page.whole() || page.httpStatus >= 400 || page.text.trimmed().isEmpty()
        || page.text.contains(QString::fromUtf8(kMarkerErrorPage)))
        return Check::Unknown;   // the page did not come: the site has not said
    return showsMarkers(page.text) ? Check::LoggedIn : Check::LoggedOut;
}
