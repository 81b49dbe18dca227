#pragma once
#include <QString>

// A rich-text message as plain words: the tags go, the entities become their characters
// ("&lt;b&gt;" is the text "<b>" a site said, never a tag), the whole is trimmed. What the
// push services and the desktop's notifications are given: they show text, not markup.
QString plainFromRich(const QString& richText);
