#pragma once
// Lenient reader for the site's short JSON answers: objects become QVariantMap,
// arrays QVariantList, numbers double, qlonglong or qulonglong, null the empty variant.
#include <QString>
#include <QVariant>

namespace JsonLimits {
// Deeper nesting fails the reading rather than exhausting the stack.
inline constexpr int kMaxDepth = 512;
}

// Reads one value from the start of the text; anything after it is ignored.
// A null text gives the empty variant and success.
QVariant readJson(const QString& text, bool& success);
QVariant readJson(const QString& text);
