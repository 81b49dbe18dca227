#pragma once
// Every setting: its key in the file, its stored form and its default, in one table. A new
// setting is one row here and, where a caller wants one, an accessor in Settings.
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
inline constexpr char SortKind[] = "paixu/type";
inline constexpr char SortOrder[] = "paixu/order";
inline constexpr char PagesOn[] = "guolv/pages_on";
inline constexpr char Pages[] = "guolv/pages";
inline constexpr char CopiesOn[] = "guolv/copies_on";
inline constexpr char Copies[] = "guolv/copies";
inline constexpr char PeopleOn[] = "guolv/people_on";
inline constexpr char People[] = "guolv/people";
inline constexpr char MinPrice[] = "guolv/price_min";
inline constexpr char MaxPrice[] = "guolv/price_max";
inline constexpr char ScheduleOn[] = "schedule/enabled";
inline constexpr char ScheduleTime[] = "schedule/time";
inline constexpr char ScheduleDays[] = "schedule/days";
inline constexpr char ScheduleLastRun[] = "schedule/lastrun";
inline constexpr char ScheduleSince[] = "schedule/since";
inline constexpr char NotifyUrl[] = "notify/url";
inline constexpr char PhraseGroup[] = "daoru";
inline constexpr char PhraseKey[] = "word";
inline constexpr char Phrases[] = "daoru/word";
}

// Every setting of the file, by name.
enum class SettingKey {
    ShowPasswd, ShowMoreOptions, ExcludeFilterOn, RequireFilterOn, PriceFilterOn, ExcludeWords, RequireWords,
    SupportQq, Title, MailAddress, MailPassword, MailSave, MailClickNum, MailClickDate, LoginUrl, ListUrl, RootUrl,
    ShowApplyView, AutoLogin, LoginUser, TaobaoUser, LoginPassword, Geometry, ShowIntroduction, RunDelayMs,
    RunDailyMax, ScheduleOn, ScheduleTime, ScheduleDays, ScheduleLastRun, ScheduleSince, NotifyUrl, AccountWords, SlowDownWords,
    CategoryId, SortKind, SortOrder, PagesOn, Pages, CopiesOn, Copies, PeopleOn, People, MinPrice, MaxPrice, Phrases,
};

enum class StoredForm {
    Integer,    // a number; anything else reads as 0
    Text,       // the text as written (commas stay)
    Base64,     // UTF-8 text in base64
    Password,   // sealed with the password key (Passwords)
    Date,
    List,       // a list of texts
};

struct SettingSpec {
    SettingKey id;
    const char* key;
    StoredForm form;
    QVariant defaultValue;   // in the loaded form: int, QString, QDate or QStringList
};

// Every setting, in the order they are read.
const std::vector<SettingSpec>& settingSpecs();
const SettingSpec& settingSpec(SettingKey key);

// The site root when "weburl/rooturl" is absent: scheme and host of the login URL, path "/".
QString defaultRootUrl(const QString& loginUrl);

// Value conversions by stored form.
int settingInt(const QVariant& stored);
QString settingBase64(const QVariant& stored);
QByteArray toBase64Value(const QString& text);
