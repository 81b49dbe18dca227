#pragma once
// The site's root address as the user gives it (功能设置's 网站地址, miaolu-cli --site): the
// login and list addresses follow from it (Settings).
#include <QString>

#include <optional>

namespace SiteRoot {
struct Refusal {
    QString chinese;   // for the field
    QString english;   // for the headless program
};
// Why text can't be the site's root; nothing when it can. An empty text can't.
std::optional<Refusal> refusal(const QString& text);
// The root as it is kept: trimmed, its path ending in "/" (the pages' paths are added to it).
// Only for a text refusal() takes.
QString normalised(const QString& text);
}
