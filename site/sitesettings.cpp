#include "site/trialsite.h"

#include "core/settings/passwords.h"
#include "core/settings/settingsformat.h"
#include "core/settings/settingskeys.h"

#include <QSettings>

bool TrialSite::writeSettingsFile(const QString& path, const Account& account) const
{
    if (!isListening())
        return false;
    const QByteArray storedPassword = Passwords::toStored(account.password);
    if (storedPassword.isEmpty() && !account.password.isEmpty())
        return false;
    // QSettings rewrites the file with every key it already held, so the user's other settings stay.
    auto settings = openSettingsFileAt(path);
    settings->setValue(Keys::LoginUrl, loginUrl());
    settings->setValue(Keys::ListUrl, listTemplate());
    settings->setValue(Keys::RootUrl, rootUrl());
    settings->setValue(Keys::LoginUser, toBase64Value(account.name));
    settings->setValue(Keys::TaobaoUser, toBase64Value(account.taobao));
    settings->setValue(Keys::LoginPassword, storedPassword);
    settings->setValue(Keys::AutoLogin, 1);
    settings->sync();
    return settings->status() == QSettings::NoError;
}
