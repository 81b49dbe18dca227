#include "core/settings/settingskeys.h"
#include "core/base/defaults.h"

#include <QDate>
#include <QStringList>
#include <QUrl>

namespace {
QString rootOf(const QString& url)
{
    QUrl u(url);
    if (!u.isValid() || u.host().isEmpty())
        return QString();
    QUrl root;
    root.setScheme(u.scheme());
    root.setHost(u.host());
    root.setPort(u.port());
    root.setPath(QStringLiteral("/"));
    return root.toString();
}
}

const std::vector<SettingSpec>& settingSpecs()
{
    using K = SettingKey;
    using F = StoredForm;
    static const std::vector<SettingSpec> specs = {
        {K::ShowPasswd, Keys::ShowPasswd, F::Integer, 1},
        {K::ShowMoreOptions, Keys::ShowMoreOptions, F::Integer, 0},
        {K::ExcludeFilterOn, Keys::ExcludeFilterOn, F::Integer, 0},
        {K::RequireFilterOn, Keys::RequireFilterOn, F::Integer, 0},
        {K::PriceFilterOn, Keys::PriceFilterOn, F::Integer, 0},
        {K::ExcludeWords, Keys::ExcludeWords, F::Text, QString()},
        {K::RequireWords, Keys::RequireWords, F::Text, QString()},
        {K::SupportQq, Keys::SupportQq, F::Base64, QString::fromUtf8(Defaults::kSupportQq)},
        {K::Title, Keys::Title, F::Text, QString::fromUtf8(Defaults::kTitle)},
        {K::MailAddress, Keys::MailAddress, F::Base64, QString()},
        {K::MailPassword, Keys::MailPassword, F::Password, QString()},
        {K::MailSave, Keys::MailSave, F::Integer, 1},
        {K::MailClickNum, Keys::MailClickNum, F::Integer, 0},
        {K::MailClickDate, Keys::MailClickDate, F::Date, QDate()},
        {K::LoginUrl, Keys::LoginUrl, F::Text, QString::fromUtf8(Defaults::kLoginUrl)},
        {K::ListUrl, Keys::ListUrl, F::Text, QString::fromUtf8(Defaults::kListUrl)},
        // Absent, the login address's scheme and host with "/" (Settings fills it in).
        {K::RootUrl, Keys::RootUrl, F::Text, QString()},
        // Read and kept as the file holds it; nothing shows an application screen.
        {K::ShowApplyView, Keys::ShowApplyView, F::Integer, 0},
        {K::AutoLogin, Keys::AutoLogin, F::Integer, 0},
        {K::LoginUser, Keys::LoginUser, F::Base64, QString()},
        {K::TaobaoUser, Keys::TaobaoUser, F::Base64, QString()},
        {K::LoginPassword, Keys::LoginPassword, F::Password, QString()},
        // The main window's place and size, "x y w h".
        {K::Geometry, Keys::ShowGeometry, F::Text, QString()},
        // The introduction at every start, until "下次不再显示".
        {K::ShowIntroduction, Keys::ShowIntroduction, F::Integer, 1},
        // The pause between two applications and the applications per account and day (0: none).
        {K::RunDelayMs, Keys::RunDelayMs, F::Integer, 0},
        {K::RunDailyMax, Keys::RunDailyMax, F::Integer, 0},
        // The daily run the window starts by itself: off, at 09:30 on every day of the week.
        {K::ScheduleOn, Keys::ScheduleOn, F::Integer, 0},
        {K::ScheduleTime, Keys::ScheduleTime, F::Text, QStringLiteral("09:30")},
        {K::ScheduleDays, Keys::ScheduleDays, F::Text, QStringLiteral("1234567")},
        {K::ScheduleLastRun, Keys::ScheduleLastRun, F::Date, QDate()},
        // When it was switched on (ISO date and time): a time already past that day waits.
        {K::ScheduleSince, Keys::ScheduleSince, F::Text, QString()},
        // Where the end of every run is announced besides the desktop; empty: nowhere.
        {K::NotifyUrl, Keys::NotifyUrl, F::Text, QString()},
        // What a refusal is about, by its words ("*" between them).
        {K::AccountWords, Keys::RunAccountWords, F::Text, QString::fromUtf8(Defaults::kAccountRefusalWords)},
        {K::SlowDownWords, Keys::RunSlowDownWords, F::Text, QString::fromUtf8(Defaults::kSlowDownWords)},
        // The list page's choices as the user left them: category, sort kind and order, the
        // filters' switches and numbers, the price range.
        {K::CategoryId, Keys::CategoryId, F::Integer, 0},
        {K::SortKind, Keys::SortKind, F::Integer, 1},
        {K::SortOrder, Keys::SortOrder, F::Text, QStringLiteral("1")},
        {K::PagesOn, Keys::PagesOn, F::Integer, 0},
        {K::Pages, Keys::Pages, F::Text, QStringLiteral("1000")},
        {K::CopiesOn, Keys::CopiesOn, F::Integer, 0},
        {K::Copies, Keys::Copies, F::Text, QStringLiteral("1000")},
        {K::PeopleOn, Keys::PeopleOn, F::Integer, 0},
        {K::People, Keys::People, F::Text, QStringLiteral("1000")},
        {K::MinPrice, Keys::MinPrice, F::Text, QStringLiteral("0")},
        {K::MaxPrice, Keys::MaxPrice, F::Text, QStringLiteral("10000")},
        // The leave-message phrases ("导入").
        {K::Phrases, Keys::Phrases, F::List, QStringList()},
    };
    return specs;
}

const SettingSpec& settingSpec(SettingKey key)
{
    const auto& specs = settingSpecs();
    for (const SettingSpec& spec : specs)
        if (spec.id == key)
            return spec;
    Q_UNREACHABLE();
    return specs.front();
}

QString defaultRootUrl(const QString& loginUrl)
{
    return rootOf(loginUrl);
}

int settingInt(const QVariant& stored)
{
    bool ok = false;
    const int v = stored.toString().trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString settingBase64(const QVariant& stored)
{
    const QByteArray text = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray()
                                                                     : stored.toString().toLatin1();
    return QString::fromUtf8(QByteArray::fromBase64(text));
}

QByteArray toBase64Value(const QString& text)
{
    return text.toUtf8().toBase64();
}
