/*
 * Turns stored settings into plain values: RunChoices stay fixed for a run, while LiveFilters can
 * be fetched anew for each item judged.
 */
#include "core/run/savedchoices.h"
#include "core/settings/settings.h"

RunChoices savedRunChoices(const Settings& s)
{
    using Key = SettingKey;
    RunChoices c;
    c.listTemplate = s.listUrl();
    c.rootUrl = s.rootUrl();
    // Out-of-range values move to the nearest bound: 12 becomes 10, -1 becomes 0.
    c.categoryId = qBound(0, s.integer(Key::CategoryId), 10);
    c.sortKind = qBound(1, s.integer(Key::SortKind), 4);
    c.sortOrder = s.text(Key::SortOrder) == QLatin1String("2") ? QStringLiteral("2") : QStringLiteral("1");
    c.pageLimit = s.isOn(Key::PagesOn);
    c.pageLimitText = s.text(Key::Pages);
    c.priceFilter = s.isOn(Key::PriceFilterOn);
    // Text that is no whole number gives 0. dropReason() excludes both bounds: with 10 and 20, a
    // price of 10 is dropped.
    c.minPrice = s.text(Key::MinPrice).trimmed().toInt();
    c.maxPrice = s.text(Key::MaxPrice).trimmed().toInt();
    // Only the switch; the words come with LiveFilters, and dropReason() needs both.
    c.excludeFilter = s.isOn(Key::ExcludeFilterOn);
    c.requireFilter = s.isOn(Key::RequireFilterOn);
    c.refusalWords = RefusalWords{RefusalWords::split(s.text(Key::AccountWords)), RefusalWords::split(s.text(Key::SlowDownWords))};
    c.delayMs = qMax(0, s.integer(Key::RunDelayMs));
    // 0 means no daily limit, and negatives become 0.
    c.dailyMax = qMax(0, s.integer(Key::RunDailyMax));
    return c;
}

LiveFilters savedLiveFilters(const Settings& s)
{
    using Key = SettingKey;
    LiveFilters f;
    f.keepCopies = s.isOn(Key::CopiesOn);
    f.keepCopiesText = s.text(Key::Copies);
    f.keepPeople = s.isOn(Key::PeopleOn);
    f.keepPeopleText = s.text(Key::People);
    // A keyword row the window does not show filters nothing.
    f.exclude = s.isOn(Key::ExcludeFilterOn) ? s.text(Key::ExcludeWords) : QString();
    f.require = s.isOn(Key::RequireFilterOn) ? s.text(Key::RequireWords) : QString();
    return f;
}
