#pragma once
#include <QString>

// The text between the first startMark and the next endMark after it, without double
// quotes and trimmed; empty when either mark is missing. This is how every detail is cut
// out of the site's pages.
QString textBetween(const QString& source, const QString& startMark, const QString& endMark);
