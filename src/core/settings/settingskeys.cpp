#include "core/settings/settingskeys.h"
#include "core/base/defaults.h"
#include "core/base/globals.h"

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
    static const std::vector<SettingSpec> specs = {
        {Keys::ShowPasswd, StoredForm::Integer, 1, &ms_showPasswd},
        {Keys::ShowMoreOptions, StoredForm::Integer, 0, &ms_showMoreOptions},
        {Keys::ExcludeFilterOn, StoredForm::Integer, 0, &ms_excludeFilterOn},
        {Keys::RequireFilterOn, StoredForm::Integer, 0, &ms_requireFilterOn},
        {Keys::PriceFilterOn, StoredForm::Integer, 0, &ms_priceFilterOn},
        {Keys::ExcludeWords, StoredForm::Text, QString(), &ms_excludeWords},
        {Keys::RequireWords, StoredForm::Text, QString(), &ms_requireWords},
        {Keys::SupportQq, StoredForm::Base64, QString::fromUtf8(Defaults::kSupportQq), &ms_supportQq},
        {Keys::Title, StoredForm::Text, QString::fromUtf8(Defaults::kTitle), &ms_title},
        {Keys::MailAddress, StoredForm::Base64, QString(), &ms_mailAddress},
        {Keys::MailPassword, StoredForm::Password, QString(), &ms_mailPassword},
        {Keys::MailSave, StoredForm::Integer, 1, &ms_mailSave},
        {Keys::MailClickNum, StoredForm::Integer, 0, &ms_mailClickNum},
        {Keys::MailClickDate, StoredForm::Date, QDate(), &ms_mailClickDate},
        {Keys::LoginUrl, StoredForm::Text, QString::fromUtf8(Defaults::kLoginUrl), &ms_loginUrl},
        {Keys::ListUrl, StoredForm::Text, QString::fromUtf8(Defaults::kListUrl), &ms_listUrl},
        // Default filled in after the login URL is known (its scheme and host with "/").
        {Keys::RootUrl, StoredForm::Text, QString(), &ms_rootUrl},
        // Read and kept as the file holds it; nothing shows an application screen.
        {Keys::ShowApplyView, StoredForm::Integer, 0, &ms_showApplyView},
        {Keys::AutoLogin, StoredForm::Integer, 0, &ms_autoLogin},
        {Keys::LoginUser, StoredForm::Base64, QString(), &ms_loginUser},
        {Keys::TaobaoUser, StoredForm::Base64, QString(), &ms_taobaoUser},
        {Keys::LoginPassword, StoredForm::Password, QString(), &ms_loginPassword},
        {Keys::ShowGeometry, StoredForm::Text, QString(), &ms_geometry},
        {Keys::ShowIntroduction, StoredForm::Integer, 1, &ms_showIntroduction},
        // The pause between two applications and the applications per account and day (0: none).
        {Keys::RunDelayMs, StoredForm::Integer, 0, &ms_runDelayMs},
        {Keys::RunDailyMax, StoredForm::Integer, 0, &ms_runDailyMax},
        // The daily run the window starts by itself: off, at 09:30 on every day of the week.
        {Keys::ScheduleOn, StoredForm::Integer, 0, &ms_scheduleOn},
        {Keys::ScheduleTime, StoredForm::Text, QStringLiteral("09:30"), &ms_scheduleTime},
        {Keys::ScheduleDays, StoredForm::Text, QStringLiteral("1234567"), &ms_scheduleDays},
        {Keys::ScheduleLastRun, StoredForm::Date, QDate(), &ms_scheduleLastRun},
        // Where the end of every run is announced besides the desktop; empty: nowhere.
        {Keys::NotifyUrl, StoredForm::Text, QString(), &ms_notifyUrl},
        // What a refusal is about, by its words ("*" between them).
        {Keys::RunAccountWords, StoredForm::Text, QString::fromUtf8(Defaults::kAccountRefusalWords), &ms_accountRefusalWords},
        {Keys::RunSlowDownWords, StoredForm::Text, QString::fromUtf8(Defaults::kSlowDownWords), &ms_slowDownWords},
    };
    return specs;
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
