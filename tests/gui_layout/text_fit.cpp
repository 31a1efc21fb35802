/*
 * Checks a window for text its widgets cut. CutTexts walks every descendant that belongs to the
 * window itself and hands each to one Checker. The Checker dispatches by widget kind and compares
 * the room the widget or its style leaves for the text with the size the font metrics give that
 * text. Each shortfall, and each widget sticking out of its parent, appends one line to the shared
 * cuts list, which CutTexts returns.
 */
#include "text_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <cmath>

namespace tq::test {
namespace {

// Unnamed widgets fall back to their class name, so every reported line still identifies a widget.
QString Name(const QWidget& w) {
  return w.objectName().isEmpty() ? QString::fromLatin1(w.metaObject()->className()) : w.objectName();
}

// Example: "Save && &Exit" becomes "Save \x01 &Exit", then "Save \x01 Exit", then "Save & Exit".
QString Plain(QString text) {
  // "&&" shows one ampersand; a single one only marks the mnemonic.
  text.replace("&&", "\x01");
  text.remove('&');
  text.replace("\x01", "&");
  return text;
}

class Checker {
 public:
  explicit Checker(const QWidget& window) : window_(window) {}

  // Only the first matching kind is measured. A group box has no return, so the later casts are
  // still tried after its title check.
  void Check(const QWidget& w) {
    if (!w.isVisible()) return;
    if (auto* label = qobject_cast<const QLabel*>(&w)) return Label(*label);
    if (auto* box = qobject_cast<const QGroupBox*>(&w)) GroupBox(*box);
    if (auto* button = qobject_cast<const QPushButton*>(&w)) return Button(*button);
    if (auto* edit = qobject_cast<const QLineEdit*>(&w)) return LineEdit(*edit);
    if (auto* combo = qobject_cast<const QComboBox*>(&w)) return Combo(*combo);
    if (auto* pane = qobject_cast<const QAbstractScrollArea*>(&w)) return Pane(*pane);
  }
  // A widget that sticks out of its parent is cut by it.
  void Inside(const QWidget& w) {
    const QWidget* parent = w.parentWidget();
    // Top-level windows, parentless widgets and zero-size widgets are never reported.
    if (!w.isVisible() || !parent || w.isWindow() || w.size().isEmpty()) return;
    // A scroll area's content is larger than its view on purpose: it scrolls.
    if (auto* area = qobject_cast<const QScrollArea*>(parent->parentWidget()); area && area->widget() == &w) return;
    // Both rectangles are in the parent's coordinates. Example: a child at 10,10 sized 100x20 in a
    // parent 100 wide ends at x 109, past 99, so it is reported.
    if (!parent->rect().contains(w.geometry()))
      Cut(w, "extends beyond " + Name(*parent), w.geometry(), parent->rect().size());
  }
  QStringList cuts;

 private:
  // Lines read "name: what has WxH at x,y, needs WxH", giving the room first and the need last.
  void Cut(const QWidget& w, const QString& what, const QRect& room, const QSize& need) {
    cuts << QString("%1: %2 has %3x%4 at %5,%6, needs %7x%8")
                .arg(Name(w), what)
                .arg(room.width())
                .arg(room.height())
                .arg(room.x())
                .arg(room.y())
                .arg(need.width())
                .arg(need.height());
  }
  // Equal sizes fit; a shortfall in either dimension alone is enough to report.
  void Need(const QWidget& w, const QString& what, const QRect& room, const QSize& need) {
    if (room.width() < need.width() || room.height() < need.height()) Cut(w, what, room, need);
  }

  void Label(const QLabel& label) {
    // Word-wrapped labels reflow, so only single-line text is measured.
    if (label.text().isEmpty() || label.wordWrap()) return;
    const QFontMetrics fm = label.fontMetrics();
    // Only plain text has its mnemonic ampersands stripped. A null QRect measures the text
    // unwrapped, with tabs expanded.
    const QString text = label.textFormat() == Qt::RichText ? label.text() : Plain(label.text());
    Need(label, "text \"" + text + "\"", label.contentsRect(),
         fm.boundingRect(QRect(), Qt::TextExpandTabs, text).size());
  }

  void GroupBox(const QGroupBox& box) {
    if (box.title().isEmpty()) return;
    QStyleOptionGroupBox opt;
    opt.initFrom(&box);
    opt.text = box.title();
    // The same subcontrols the box draws, including its check box when checkable, let the style
    // place the label rectangle as it is painted.
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box.isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    opt.textAlignment = box.alignment();
    const QRect label = box.style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, &box);
    const QSize text = box.fontMetrics().boundingRect(Plain(box.title())).size();
    Need(box, "title", label, text);
    // A title that fits its rectangle can still be clipped by the box. In that case the visible
    // part is reported against the full label size.
    const QRect inBox = label.intersected(box.rect());
    if (inBox != label) Cut(box, "title beyond the box", inBox, label.size());
  }

  void Button(const QPushButton& button) {
    if (button.text().isEmpty()) return;
    QStyleOptionButton opt;
    opt.initFrom(&button);
    opt.text = button.text();
    const QRect room = button.style()->subElementRect(QStyle::SE_PushButtonContents, &opt, &button);
    // TextShowMnemonic measures the caption with its ampersands handled as the button shows them.
    Need(button, "caption", room, button.fontMetrics().size(Qt::TextShowMnemonic, button.text()));
  }

  void LineEdit(const QLineEdit& edit) {
    QStyleOptionFrame opt;
    opt.initFrom(&edit);
    // A frameless edit has no frame width, which also shrinks each icon's width below.
    opt.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, &edit) : 0;
    const QRect room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &opt, &edit)
                           .marginsRemoved(edit.textMargins());
    const QFontMetrics fm = edit.fontMetrics();
    const bool pathBox = edit.objectName() == "edFlashFile" || edit.objectName() == "edtDatabaseFile" ||
                         edit.objectName() == "edtBLogicFile";
    // Path boxes are measured as 12 average characters (kPathBoxCharacters), not by their text,
    // because they scroll.
    const int width = pathBox ? kPathBoxCharacters * fm.averageCharWidth()
                              : fm.horizontalAdvance(edit.displayText());
    // The text's own room, less the icons the box shows at its ends.
    int icons = 0;
    // Each visible action is taken as a square icon as wide as the box's inner height. Example:
    // height 26 with a 1 px frame gives 24 px per icon.
    for (const QAction* a : edit.actions())
      if (a->isVisible()) icons += edit.height() - 2 * opt.lineWidth;
    Need(edit, "text \"" + edit.displayText() + "\"", room.adjusted(0, 0, -icons, 0),
         QSize(width, fm.height()));
  }

  void Combo(const QComboBox& combo) {
    QStyleOptionComboBox opt;
    opt.initFrom(&combo);
    opt.editable = combo.isEditable();
    opt.frame = combo.hasFrame();
    opt.currentText = combo.currentText();
    QRect room =
        combo.style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, &combo);
    // A skin that leaves the drop-down button to the platform's style has
    // it drawn where that style puts it, over the field if need be.
    const QRect arrow = QApplication::style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                              QStyle::SC_ComboBoxArrow, &combo);
    // The field then ends one pixel left of the arrow.
    if (arrow.isValid() && arrow.left() < room.right()) room.setRight(arrow.left() - 1);
    const QFontMetrics fm = combo.fontMetrics();
    int widest = 0;
    QString longest;
    // The widest item wins; ties keep the first one. An empty combo needs zero width but still a
    // line's height.
    for (int i = 0; i < combo.count(); ++i)
      if (fm.horizontalAdvance(combo.itemText(i)) > widest) {
        widest = fm.horizontalAdvance(combo.itemText(i));
        longest = combo.itemText(i);
      }
    Need(combo, "item \"" + longest + "\"", room, QSize(widest, fm.height()));
  }

  void Pane(const QAbstractScrollArea& pane) {
    const QFontMetrics fm = pane.fontMetrics();
    // Every scroll pane must show 12 average characters across and 4 line spacings down.
    Need(pane, "text lines", pane.viewport()->rect(),
         QSize(fm.averageCharWidth() * kPathBoxCharacters, kTextPaneLines * fm.lineSpacing()));
    // A rich text shows its own lines, headings and all, from its top.
    if (auto* rich = qobject_cast<const QTextEdit*>(&pane)) {
      // Rich text also needs the real bottom of its first 4 laid-out lines, which headings can
      // push lower.
      const int need = LinesBottom(*rich->document(), kTextPaneLines);
      if (need > rich->viewport()->height())
        Cut(pane, "first lines of its text", rich->viewport()->rect(), QSize(rich->viewport()->width(), need));
    }
  }
  // Where the document's nth laid-out line ends; 0 for a document without text.
  static int LinesBottom(const QTextDocument& document, int lines) {
    int bottom = 0;
    // The line count runs on across blocks, so a short first paragraph lets later blocks supply
    // the remaining lines.
    for (QTextBlock block = document.begin(); block.isValid() && lines > 0; block = block.next()) {
      const QTextLayout* layout = block.layout();
      const QRectF at = document.documentLayout()->blockBoundingRect(block);
      for (int i = 0; layout && i < layout->lineCount() && lines > 0; ++i, --lines)
        bottom = static_cast<int>(std::ceil(at.top() + layout->lineAt(i).rect().bottom()));
    }
    return document.isEmpty() ? 0 : bottom;
  }

  const QWidget& window_;
};

}  // namespace

QStringList CutTexts(const QWidget& window) {
  Checker checker(window);
  // findChildren searches recursively, so nested widgets are checked too.
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    if (w->window() != &window) continue;  // menus and boxes are windows of their own
    checker.Check(*w);
    // Each widget gets both the text check and the inside-its-parent check.
    checker.Inside(*w);
  }
  return checker.cuts;
}

}  // namespace tq::test
