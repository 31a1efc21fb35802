/*
 * Trims every character up to U+0020 from the ends of text. TrimBoth trims the end first, then
 * scans the shortened string from the front.
 */
#include "text_trim.h"

namespace kolbrand {
namespace {
bool IsTrimmed(QChar c) { return c.unicode() <= 0x20; }
}  // namespace

QString TrimEnd(const QString& text) {
  qsizetype end = text.size();
  while (end > 0 && IsTrimmed(text[end - 1])) --end;
  return text.left(end);
}

QString TrimBoth(const QString& text) {
  const QString tail = TrimEnd(text);
  qsizetype start = 0;
  while (start < tail.size() && IsTrimmed(tail[start])) ++start;
  return tail.mid(start);
}

}  // namespace kolbrand
