#pragma once
// Every settings key, its stored form and default, in one table.
#include <QByteArray>
#include <QString>
#include <QVariant>
#include <vector>

namespace Keys {
inline constexpr char ShowPasswd[] = "show/passwd";
inline constexpr char ShowMoreOptions[] = "show/enumall";
inline constexpr char ExcludeFilterOn[] = "show/keyword_pai";
inline constexpr char RequireFilterOn[] = "show/keyword_zhi";
inline constexpr char PriceFilterOn[] = "show/keyword_price";
inline constexpr char ExcludeWords[] = "show/keyword_pai_str";
inline constexpr char RequireWords[] = "show/keyword_zhi_str";
inline constexpr char SupportQq[] = "show/qq";
inline constexpr char Title[] = "show/title";
inline constexpr char MailAddress[] = "mail/address";
inline constexpr char MailPassword[] = "mail/passwd";
inline constexpr char MailSave[] = "mail/save";
inline constexpr char MailClickNum[] = "mail/clicknum";
inline constexpr char MailClickDate[] = "mail/clickdate";
inline constexpr char LoginUrl[] = "weburl/loginurl";
inline constexpr char ListUrl[] = "weburl/zuixinurl";
inline constexpr char RootUrl[] = "weburl/rooturl";
inline constexpr char ShowApplyView[] = "show/shenqing";
inline constexpr char AutoLogin[] = "main/autologin";
inline constexpr char LoginUser[] = "main/lguser";
inline constexpr char TaobaoUser[] = "main/tbuser";
inline constexpr char LoginPassword[] = "main/lgpasswd";
inline constexpr char ShowGeometry[] = "show/geometry";
inline constexpr char ShowIntroduction[] = "show/introduction";
inline constexpr char RunDelayMs[] = "run/delayms";
inline constexpr char RunDailyMax[] = "run/dailymax";
inline constexpr char RunAccountWords[] = "run/accountwords";
inline constexpr char RunSlowDownWords[] = "run/slowdownwords";
inline constexpr char CategoryId[] = "fenlei/id";
inline constexpr char ScheduleOn[] = "schedule/enabled";
inline constexpr char ScheduleTime[] = "schedule/time";
inline constexpr char ScheduleDays[] = "schedule/days";
inline constexpr char ScheduleLastRun[] = "schedule/lastrun";
inline constexpr char NotifyUrl[] = "notify/url";
inline constexpr char PhraseGroup[] = "daoru";
inline constexpr char PhraseKey[] = "word";
}

enum class StoredForm { Integer, Text, Base64, Password, Date };

struct SettingSpec {
    const char* key;
    StoredForm form;
    QVariant defaultValue;   // in the loaded form: int, QString or QDate
    void* global;            // int*, QString* or QDate* by form
};

// The keys load reads, in the order it reads them.
const std::vector<SettingSpec>& settingSpecs();

// The site root when "weburl/rooturl" is absent: scheme and host of the login URL, path "/".
QString defaultRootUrl(const QString& loginUrl);

// Value conversions by stored form.
int settingInt(const QVariant& stored);
QString settingBase64(const QVariant& stored);
QByteArray toBase64Value(const QString& text);
