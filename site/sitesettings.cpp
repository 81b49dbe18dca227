/*
 * Writes a settings file that points the program at this running site and one of its accounts,
 * returning false with a reason in why when that fails.
 */
#include "site/trialsite.h"

#include "core/settings/passwords.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsstore.h"

bool TrialSite::writeSettingsFile(const QString& path, const Account& account, QString* why) const
{
    const auto fail = [why](const QString& text) {
        if (why)
            *why = text;
        return false;
    };
    // Without a listening server the addresses below would carry port 0.
    if (!isListening())
        return fail(QStringLiteral("the site is not listening"));
    const QByteArray storedPassword = Passwords::toStored(account.password);
    // An empty result counts as failure only when there was a password to store; an account with
    // an empty password is written as it is.
    if (storedPassword.isEmpty() && !account.password.isEmpty())
        return fail(QStringLiteral("the password can't be sealed"));
    SettingsStore settings(path);
    settings.setValue(QLatin1String(Keys::LoginUrl), loginUrl());
    settings.setValue(QLatin1String(Keys::ListUrl), listTemplate());
    settings.setValue(QLatin1String(Keys::RootUrl), rootUrl());
    settings.setValue(QLatin1String(Keys::LoginUser), toBase64Value(account.name));
    settings.setValue(QLatin1String(Keys::TaobaoUser), toBase64Value(account.taobao));
    settings.setValue(QLatin1String(Keys::LoginPassword), storedPassword);
    settings.setValue(QLatin1String(Keys::AutoLogin), 1);
    if (settings.sync())
        return true;
    // An unreadable file has its own status, and its reason is reported in place of the write
    // error.
    return fail(settings.status() == SettingsStore::Status::Unreadable
                    ? QStringLiteral("it can't be read whole, so it is left as it was: ") + settings.fault().english()
                    : settings.writeError());
}
