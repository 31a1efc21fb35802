#pragma once
#include <QString>

namespace kolbrand {

// Blanks and control characters (every code up to U+0020) come off the ends.
QString TrimBoth(const QString& text);
QString TrimEnd(const QString& text);

}  // namespace kolbrand
