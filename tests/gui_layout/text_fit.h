#pragma once
// Finds the visible labels, boxes and buttons of a window that are
// narrower or shorter than their text needs, measured from the widgets'
// geometry, their style's content rectangles and their font metrics.
#include <QString>
#include <QStringList>

class QWidget;

namespace tq::test {

// Boxes that show a path scroll their text; they only need room for this
// many average characters.
inline constexpr int kPathBoxCharacters = 12;
// The instructions pane and the results log show at least this many lines.
inline constexpr int kTextPaneLines = 4;

// One line per widget that cuts its text: object name, what is cut, the
// room it has and the room it needs.
QStringList CutTexts(const QWidget& window);

}  // namespace tq::test
