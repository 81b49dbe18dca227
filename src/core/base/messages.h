#pragma once
// The program's messages that more than one part shows (window boxes, headless output).
#include "core/base/defaults.h"

#include <QString>

namespace Messages {
inline QString missingSettings()
{
    return QStringLiteral("<font color=red size=4><B>程序文件缺少，请重新安装程序或者联系</BR>客服QQ:")
        + QString::fromUtf8(Defaults::kSupportQq) + QStringLiteral("解决</B></font>");
}
inline QString databaseUnusable()
{
    return QStringLiteral("<font color=red size=4><B>程序因计算机权限无法安装，请联系</BR>客服QQ:")
        + QString::fromUtf8(Defaults::kSupportQq) + QStringLiteral("解决</B></font>");
}
inline QString noPageCount()
{
    // After this end the start button is the one offered: the text names it.
    return QStringLiteral("<font size=5 color='red'><B>获取博信商品页数失败，请稍后点开始申请按钮重新开始申请。</B></font>");
}
inline QString sessionLost()
{
    return QStringLiteral("<font size=4 color='red'><B>登录已失效，重新登录失败，申请已停止</B></font>");
}
inline QString pagesChanged()
{
    return QStringLiteral("<font size=4 color='red'><B>无法读取网站的商品信息，网站页面可能已改版，申请已停止</B></font>");
}
// The site went away: why, in the window's words ("网站无响应", "HTTP 502", ...).
inline QString siteFailing(const QString& why = QString())
{
    return QStringLiteral("<font size=4 color='red'><B>网站无法访问，申请已停止%1，请稍后再试</B></font>")
        .arg(why.isEmpty() ? QString() : QStringLiteral("（%1）").arg(why.toHtmlEscaped()));
}
inline QString slowedDown(const QString& siteWords)
{
    return QStringLiteral("<font size=4 color='red'><B>网站要求放慢，申请已停止：%1</B></font>").arg(siteWords.toHtmlEscaped());
}
// Logging in again during a run met a step only a person can finish.
inline QString personNeededRun()
{
    return QStringLiteral("<font size=4 color='red'><B>登录已失效，网站要求由人完成登录（验证码等），申请已停止。请点“手动登录”登录一次后再开始申请。</B></font>");
}
inline QString dailyLimitReached()
{
    return QStringLiteral("<font size=4 color='red'><B>已达到今日申请上限</B></font>");
}
inline QString credentialsMissing()
{
    return QStringLiteral("<font size=4 color='red'><B>请写入用户名和密码！</B></font>");
}
inline QString priceRangeText()
{
    return QStringLiteral("价格区间不正确，确保后一个价格大于前一个");
}
inline QString priceRange()
{
    return QStringLiteral("<font color='red' size=5><B>%1</B></font>").arg(priceRangeText());
}
inline QString settingsNotSaved(const QString& file, const QString& why = QString())
{
    return QStringLiteral("<font color='red' size=4><B>设置没有保存：无法写入文件 %1%2。<BR>本次运行仍使用新的设置，下次启动前请检查该文件和所在文件夹的权限。</B></font>")
        .arg(file.toHtmlEscaped(), why.isEmpty() ? QString() : QStringLiteral("（%1）").arg(why.toHtmlEscaped()));
}
// A save that would have written over a file the program could not read whole.
inline QString settingsRefused(const QString& file, const QString& why)
{
    return QStringLiteral("<font color='red' size=4><B>设置没有保存：文件 %1 无法读取（%2），程序不会改写它，以免其中的内容丢失。<BR>本次运行仍使用新的设置；改正该文件之后的更改照常保存。</B></font>")
        .arg(file.toHtmlEscaped(), why.toHtmlEscaped());
}
// The settings file at start: there, but not readable whole.
inline QString settingsUnreadable(const QString& file, const QString& why)
{
    return QStringLiteral("<font color=red size=4><B>设置文件 %1 无法读取：%2。<BR>请改正该文件后重新启动程序。</B></font>")
        .arg(file.toHtmlEscaped(), why.toHtmlEscaped());
}
// The key that seals passwords, when another user could have put it there or may change it.
inline QString passwordKeyRefused(const QString& keyFile, const QString& why)
{
    return QStringLiteral("<font color='red' size=4><B>密码密钥 %1 没有使用：%2。<BR>保存的密码无法读取，也不会保存新的密码。请删除该文件或者让它只属于您，然后重新输入并保存密码。</B></font>")
        .arg(keyFile.toHtmlEscaped(), why.toHtmlEscaped());
}
// Why the database can't be used, in the user's words; the driver's own words follow in
// brackets for whoever helps.
inline QString databaseReason(const QString& driverWords)
{
    struct Words
    {
        const char* driver;
        const char* chinese;
    };
    static const Words known[] = {
        {"unable to open database file", "无法打开文件：它所在的文件夹不存在或没有权限，或这里是一个文件夹"},
        {"database is locked", "文件正被另一个程序使用"},
        {"is not a database", "这个文件不是数据库，或已损坏"},
        {"malformed", "数据库文件已损坏"},
        {"readonly database", "没有写入这个文件的权限"},
        {"not writable", "没有写入这个文件的权限"},
        {"disk I/O error", "读写磁盘时出错"},
        {"disk is full", "磁盘已满"},
        {"schema unreadable", "无法读取数据库的内容"},
    };
    QString chinese = QStringLiteral("数据库出错");
    for (const Words& w : known) {
        if (driverWords.contains(QLatin1String(w.driver), Qt::CaseInsensitive)) {
            chinese = QString::fromUtf8(w.chinese);
            break;
        }
    }
    return driverWords.trimmed().isEmpty() ? chinese : QStringLiteral("%1（%2）").arg(chinese, driverWords.trimmed());
}
// The window's fatal start: the database can't be used. The installation's words with the
// support number, then the file and why.
inline QString databaseFailed(const QString& file, const QString& reason, const QString& supportQq)
{
    return QStringLiteral("<font color=red size=4><B>程序因计算机权限无法安装，请联系</BR>客服QQ:%1解决</B></font>"
                          "<BR><font color=red>数据库文件 %2：%3</font>")
        .arg(supportQq.toHtmlEscaped(), file.toHtmlEscaped(), databaseReason(reason).toHtmlEscaped());
}
inline QString historyNotWritten(const QString& reason)
{
    return QStringLiteral("<font color='red' size=4><B>申请记录无法写入数据库，申请已停止：%1</B></font>").arg(reason.toHtmlEscaped());
}
inline QString accountRefused(const QString& siteWords)
{
    return QStringLiteral("<font color='red' size=4><B>网站拒绝了本账号的申请，申请已停止：%1</B></font>").arg(siteWords.toHtmlEscaped());
}
inline QString pagesLost(int listPages, int itemPages)
{
    return QStringLiteral("<font size=4 color='red'><B>已走完所有页面，但%1个列表页、%2个商品页无法读取</B></font>").arg(listPages).arg(itemPages);
}
inline QString passwordNotSaved(const QString& keyFolder)
{
    return QStringLiteral("<font color='red' size=4><B>密码没有保存：无法在文件夹 %1 中建立密码密钥。<BR>原来保存的密码保持不变。</B></font>")
        .arg(keyFolder.toHtmlEscaped());
}
// "在浏览器中登录" needs the account the person logs in as.
inline QString accountMissing()
{
    return QStringLiteral("<font size=4 color='red'><B>请写入妙鹿账号！</B></font>");
}
inline QString logoutDuringRun()
{
    return QStringLiteral("<font size=4 color='red'><B>申请正在进行，请先暂停申请再退出登录</B></font>");
}
// The login needs a person: the headless program's desktop notification (the terminal gets
// personNeededLine).
inline QString personNeededTitle()
{
    return QStringLiteral("妙鹿自动申请：需要您登录一次");
}
inline QString personNeededNotice()
{
    return QStringLiteral("网站要求由人完成登录（验证码等）：请打开妙鹿并登录一次，之后的定时申请会沿用这次登录。");
}
inline QString personNeededLine()
{
    return QStringLiteral("the site wants a person to finish the login: open miaolu and log in once");
}
}
