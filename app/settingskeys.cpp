/*
 * Describes how settings are stored and converted: one table ties each key to its form, default
 * and global, and small functions decode the values. The loader walks the table and calls the
 * matching decoder, then asks for the root URL default once the login URL is known. The openers at
 * the end return an INI-format QSettings that the caller owns.
 */
#include "app/settingskeys.h"
#include "app/apppaths.h"
#include "app/defaults.h"
#include "app/globals.h"

#include <QSettings>
#include <QUrl>

namespace {
// Keeps scheme, host and port and replaces the rest with "/", so path, query and user name are
// lost. An invalid URL or one without a host gives an empty string.
QString rootOf(const QString& url)
{
    QUrl u(url);
    if (!u.isValid() || u.host().isEmpty())
        return QString();
    QUrl root;
    root.setScheme(u.scheme());
    root.setHost(u.host());
    // Without an explicit port this is -1, which leaves the new URL without one as well.
    root.setPort(u.port());
    root.setPath(QStringLiteral("/"));
    return root.toString();
}
}

// Each entry points straight at a global, whose type must fit the form because the loader casts
// the pointer blindly. A new setting needs its row here to be loaded.
const std::vector<SettingSpec>& settingSpecs()
{
    static const std::vector<SettingSpec> specs = {
        {Keys::ShowPasswd, StoredForm::Integer, 1, &ms_showPasswd},
        {Keys::ShowEnumAll, StoredForm::Integer, 0, &ms_enumAll},
        {Keys::KeywordPai, StoredForm::Integer, 0, &ms_keywordPai},
        {Keys::KeywordZhi, StoredForm::Integer, 0, &ms_keywordZhi},
        {Keys::KeywordPrice, StoredForm::Integer, 0, &ms_keywordPrice},
        {Keys::KeywordPaiStr, StoredForm::Text, QString(), &ms_keywordPaiStr},
        {Keys::KeywordZhiStr, StoredForm::Text, QString(), &ms_keywordZhiStr},
        {Keys::Qq, StoredForm::Base64, QString::fromUtf8(Defaults::kSupportQq), &ms_qq},
        {Keys::Title, StoredForm::Text, QString::fromUtf8(Defaults::kTitle), &ms_title},
        {Keys::MailAddress, StoredForm::Base64, QString(), &ms_mailAddress},
        {Keys::MailPasswd, StoredForm::Password, QString(), &ms_mailPasswd},
        {Keys::MailSave, StoredForm::Integer, 1, &ms_mailSave},
        {Keys::MailClickNum, StoredForm::Integer, 0, &ms_mailClickNum},
        {Keys::MailClickDate, StoredForm::Date, QDate(), &ms_mailClickDate},
        {Keys::LoginUrl, StoredForm::Text, QString::fromUtf8(Defaults::kLoginUrl), &ms_loginUrl},
        {Keys::ZuixinUrl, StoredForm::Text, QString::fromUtf8(Defaults::kListUrl), &ms_zuixinUrl},
        // Default filled in after the login URL is known (its scheme and host with "/").
        {Keys::RootUrl, StoredForm::Text, QString(), &ms_rootUrl},
        {Keys::ShowShenQing, StoredForm::Integer, 0, &ms_showShenQing},
        {Keys::AutoLogin, StoredForm::Integer, 0, &ms_autoLogin},
        {Keys::LgUser, StoredForm::Base64, QString(), &ms_lgUser},
        {Keys::TbUser, StoredForm::Base64, QString(), &ms_tbUser},
        {Keys::LgPasswd, StoredForm::Password, QString(), &ms_lgPasswd},
        {Keys::ShowGeometry, StoredForm::Text, QString(), &ms_geometry},
    };
    return specs;
}

QString defaultRootUrl(const QString& loginUrl)
{
    return rootOf(loginUrl);
}

// Text that is not a whole int gives 0, not the table's default: " 7 " gives 7, while "7x" or an
// empty value gives 0. For a setting whose default is 1, a damaged value therefore differs from an
// absent one.
int settingInt(const QVariant& stored)
{
    bool ok = false;
    const int v = stored.toString().trimmed().toInt(&ok);
    return ok ? v : 0;
}

QString settingBase64(const QVariant& stored)
{
    // QSettings can return either a byte array or a string, depending on how the value was
    // written; Base64 is plain ASCII, so Latin-1 loses nothing.
    const QByteArray text = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray()
                                                                     : stored.toString().toLatin1();
    return QString::fromUtf8(QByteArray::fromBase64(text));
}

QByteArray toBase64Value(const QString& text)
{
    return text.toUtf8().toBase64();
}

std::unique_ptr<QSettings> openSettingsFileAt(const QString& path)
{
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

std::unique_ptr<QSettings> openSettingsFile()
{
    return openSettingsFileAt(AppPaths::settingsFile());
}
