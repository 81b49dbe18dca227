#pragma once
// What the window hands its pages, made for one test: the settings over the test's file, the
// phrases and the slot of the logged-in session. The session goes first, the settings last.
#include "core/run/phrases.h"
#include "core/session/sessionslot.h"
#include "core/session/websession.h"
#include "core/settings/settings.h"

#include <QString>

struct AppParts
{
    explicit AppParts(const QString& settingsFile) : settings(settingsFile) {}
    ~AppParts() { setSession(nullptr); }

    // The stand-in site's addresses, for this process only (the file keeps its own).
    template <typename Site>
    void useSite(const Site& site)
    {
        settings.setForSession(SettingKey::LoginUrl, site.loginUrl());
        settings.setForSession(SettingKey::RootUrl, site.rootUrl());
        settings.setForSession(SettingKey::ListUrl, site.listTemplate());
    }
    SiteAddresses addresses() const { return {settings.loginUrl(), settings.rootUrl()}; }
    // The logged-in session of the window from now on; the earlier one goes.
    void setSession(WebSession* session)
    {
        WebSession* previous = sessions.current();
        sessions.set(session);
        if (previous != session)
            delete previous;
    }
    WebSession* session() const { return sessions.current(); }
    void set(SettingKey key, const QVariant& value) { settings.setForSession(key, value); }

    Settings settings;
    PhraseBook phrases;
    SessionSlot sessions;
};
