#pragma once
#include <QString>

// The address when it is a web address (http or https with a host), else an empty text:
// what the site calls a link is shown, written and fetched only then.
QString webAddress(const QString& url);
