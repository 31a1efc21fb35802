/*
 * Reads RTF text into a QTextDocument. ReadRtf clears the document, checks the "{\rtf" prefix and
 * hands the text to a Reader. Reader walks the input one character at a time. It pushes a copy of
 * its character state on each '{' and restores it on the matching '}', and it collects text into
 * runs that share one format. Paragraph settings are held separately, outside that stack, and only
 * \pard resets them. Each \par writes the pending runs as one block, and consecutive list
 * paragraphs of the same kind are joined into one QTextList.
 */
#include "rtf_reader.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace tq {

namespace {

// Windows-1252 in 0x80-0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes 0x80-0x9F index the table at c - 0x80, so 0x93 reads entry 19; every other byte maps to
// the code point of the same value.
QChar FromCp1252(unsigned char c) {
  return c >= 0x80 && c <= 0x9F ? QChar(kCp1252High[c - 0x80]) : QChar(c);
}

enum class ListKind { None, Bullet, Decimal, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman };

// Saved on '{' and restored on '}', so formatting set inside a group ends with it; halfPoints 24
// is 12 pt.
struct CharState {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int halfPoints = 24;
  bool skip = false;        // inside a destination whose text is not shown
  bool numbering = false;   // inside a {\*\pn ...} group
  int unicodeSkip = 1;      // \ucN
};

// Distances are in twips, 20 to a point; unlike CharState this is not restored at group end.
struct ParagraphState {
  ListKind list = ListKind::None;
  Qt::Alignment align = Qt::AlignLeft;
  int leftTwips = 0;
  int firstTwips = 0;
  int beforeTwips = 0;
  int afterTwips = 0;
};

struct Run {
  QString text;
  QTextCharFormat format;
};

class Reader {
 public:
  explicit Reader(QTextDocument& doc) : cursor_(&doc) {}

  void Parse(std::string_view in) {
    size_t i = 0;
    int pendingSkip = 0;  // characters after \uN that stand in for it
    while (i < in.size()) {
      const char c = in[i];
      if (c == '{') {
        stack_.push_back(state_);
        ++i;
        continue;
      }
      if (c == '}') {
        // An unmatched '}' is ignored, leaving the current state in place.
        if (!stack_.empty()) {
          state_ = stack_.back();
          stack_.pop_back();
        }
        ++i;
        continue;
      }
      // Raw line breaks in RTF source are not text; only \par ends a paragraph.
      if (c == '\r' || c == '\n') {
        ++i;
        continue;
      }
      if (c != '\\') {
        if (pendingSkip > 0) {
          --pendingSkip;
        } else {
          Text(FromCp1252(static_cast<unsigned char>(c)));
        }
        ++i;
        continue;
      }
      // A control word or symbol.
      ++i;
      if (i >= in.size()) break;
      const char s = in[i];
      if (!std::isalpha(static_cast<unsigned char>(s))) {
        ++i;
        // A \' followed by fewer than two characters falls through to Symbol, which shows nothing
        // for it.
        if (s == '\'' && i + 2 <= in.size()) {
          const std::string hex(in.substr(i, 2));
          i += 2;
          if (pendingSkip > 0) {
            --pendingSkip;
          } else {
            Text(FromCp1252(static_cast<unsigned char>(std::strtol(hex.c_str(), nullptr, 16))));
          }
        } else if (s == '*') {
          // The continue skips the reset of starred_ below, so the flag lasts until the next
          // control word.
          starred_ = true;  // the next word names an optional destination
          continue;
        } else {
          Symbol(s);
        }
        continue;
      }
      size_t start = i;
      while (i < in.size() && std::isalpha(static_cast<unsigned char>(in[i]))) ++i;
      const std::string word(in.substr(start, i - start));
      bool hasArg = false;
      int arg = 0;
      // An optional sign and digits form the argument: "\li-360" gives -360, and "\b0" gives 0.
      if (i < in.size() && (in[i] == '-' || std::isdigit(static_cast<unsigned char>(in[i])))) {
        size_t numStart = i++;
        while (i < in.size() && std::isdigit(static_cast<unsigned char>(in[i]))) ++i;
        arg = std::atoi(std::string(in.substr(numStart, i - numStart)).c_str());
        hasArg = true;
      }
      // One space after a control word is its delimiter, not text.
      if (i < in.size() && in[i] == ' ') ++i;
      if (word == "u" && hasArg) {
        if (!state_.skip) Text(QChar(static_cast<char16_t>(arg < 0 ? arg + 65536 : arg)));
        pendingSkip = state_.unicodeSkip;
      } else {
        Word(word, hasArg, arg);
      }
      starred_ = false;
    }
    // The last paragraph is written only if it still holds text.
    EndParagraph(false);
  }

 private:
  void Symbol(char s) {
    switch (s) {
      case '\\': case '{': case '}': Text(QChar(s)); break;
      case '~': Text(QChar(0x00A0)); break;
      case '_': Text(QChar(0x2011)); break;
      default: break;  // \- optional hyphen and the rest show nothing
    }
  }

  void Word(const std::string& w, bool hasArg, int arg) {
    // A bare word or a nonzero argument turns a toggle on; "\b" and "\b1" set bold, "\b0" clears
    // it.
    const bool on = !hasArg || arg != 0;
    if (starred_) {
      // {\*\word ...}: an optional destination. Paragraph numbering is read
      // for its list kind; the others are not shown.
      starred_ = false;
      // These flags are set on the current group's state, so the group's closing brace clears them
      // again.
      state_.skip = true;
      state_.numbering = w == "pn";
      return;
    }
    if (state_.numbering) {
      if (w == "pnlvlblt") numbering_ = ListKind::Bullet;
      else if (w == "pnlvlbody" && numbering_ == ListKind::None) numbering_ = ListKind::Decimal;
      else if (w == "pndec") numbering_ = ListKind::Decimal;
      else if (w == "pnlcltr") numbering_ = ListKind::LowerAlpha;
      else if (w == "pnucltr") numbering_ = ListKind::UpperAlpha;
      else if (w == "pnlcrm") numbering_ = ListKind::LowerRoman;
      else if (w == "pnucrm") numbering_ = ListKind::UpperRoman;
      // Every word inside the numbering group reassigns the paragraph's list kind, including words
      // not matched above.
      para_.list = numbering_;
      return;
    }
    if (w == "fonttbl" || w == "colortbl" || w == "stylesheet" || w == "info" || w == "pict" ||
        w == "header" || w == "footer" || w == "pntext" || w == "listtable" ||
        w == "listoverridetable" || w == "generator") {
      state_.skip = true;
      return;
    }
    // Inside a skipped destination, no formatting or text word takes effect.
    if (state_.skip) return;
    if (w == "par") EndParagraph(true);
    else if (w == "pard") {
      // \pard clears both the paragraph settings and the numbering kind, so the next paragraph is
      // not a list item unless it declares one.
      para_ = ParagraphState{};
      numbering_ = ListKind::None;
    }
    else if (w == "plain") {
      const int uc = state_.unicodeSkip;
      state_ = CharState{};
      state_.unicodeSkip = uc;
    }
    else if (w == "b") state_.bold = on;
    else if (w == "i") state_.italic = on;
    else if (w == "ul") state_.underline = on;
    else if (w == "ulnone") state_.underline = false;
    else if (w == "fs" && hasArg && arg > 0) state_.halfPoints = arg;
    else if (w == "uc" && hasArg) state_.unicodeSkip = arg;
    else if (w == "ql") para_.align = Qt::AlignLeft;
    else if (w == "qc") para_.align = Qt::AlignHCenter;
    else if (w == "qr") para_.align = Qt::AlignRight;
    else if (w == "qj") para_.align = Qt::AlignJustify;
    else if (w == "li" && hasArg) para_.leftTwips = arg;
    else if (w == "fi" && hasArg) para_.firstTwips = arg;
    else if (w == "sb" && hasArg) para_.beforeTwips = arg;
    else if (w == "sa" && hasArg) para_.afterTwips = arg;
    else if (w == "tab") Text(QChar('\t'));
    else if (w == "line") Text(QChar(QChar::LineSeparator));
    else if (w == "bullet") Text(QChar(0x2022));
    else if (w == "endash") Text(QChar(0x2013));
    else if (w == "emdash") Text(QChar(0x2014));
    else if (w == "lquote") Text(QChar(0x2018));
    else if (w == "rquote") Text(QChar(0x2019));
    else if (w == "ldblquote") Text(QChar(0x201C));
    else if (w == "rdblquote") Text(QChar(0x201D));
  }

  void Text(QChar ch) {
    if (state_.skip) return;
    QTextCharFormat f;
    f.setFontWeight(state_.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(state_.italic);
    f.setFontUnderline(state_.underline);
    // Half-points become points, so \fs20 gives 10 pt.
    f.setFontPointSize(state_.halfPoints / 2.0);
    // A new run starts only when the format differs from the last run's.
    if (runs_.empty() || runs_.back().format != f) runs_.push_back({QString(), f});
    runs_.back().text += ch;
  }

  void EndParagraph(bool explicitEnd) {
    // An implicit end with no pending text writes nothing, while an explicit \par writes an empty
    // block.
    if (!explicitEnd && runs_.empty()) return;
    QTextBlockFormat bf;
    bf.setAlignment(para_.align);
    // \sb240 gives a 12 pt top margin.
    bf.setTopMargin(para_.beforeTwips / 20.0);
    bf.setBottomMargin(para_.afterTwips / 20.0);
    // List items ignore \li and \fi and use the list's indent of 1 instead.
    if (para_.list == ListKind::None) {
      bf.setLeftMargin(para_.leftTwips / 20.0);
      bf.setTextIndent(para_.firstTwips / 20.0);
    }
    // The block's own character format draws a list item's number: take the
    // paragraph's size, plain, not whatever the previous paragraph ended in.
    QTextCharFormat marker;
    if (!runs_.empty()) marker.setFontPointSize(runs_.front().format.fontPointSize());
    marker.setFontWeight(QFont::Normal);
    marker.setFontItalic(false);
    // The first paragraph reuses the empty block left by clear(), so the document does not start
    // with a blank line.
    if (firstBlock_) {
      cursor_.setBlockFormat(bf);
      cursor_.setBlockCharFormat(marker);
      firstBlock_ = false;
    } else {
      cursor_.insertBlock(bf, marker);
    }
    for (const Run& r : runs_) cursor_.insertText(r.text, r.format);
    runs_.clear();

    if (para_.list == ListKind::None) {
      list_ = nullptr;
      return;
    }
    // A paragraph of the same kind as the previous one joins the open list. A different kind
    // starts a new list, and a non-list paragraph closes it above.
    if (list_ && listKind_ == para_.list) {
      list_->add(cursor_.block());
    } else {
      QTextListFormat lf;
      lf.setStyle(ListStyle(para_.list));
      lf.setIndent(1);
      list_ = cursor_.createList(lf);
      listKind_ = para_.list;
    }
  }

  static QTextListFormat::Style ListStyle(ListKind k) {
    switch (k) {
      case ListKind::Bullet: return QTextListFormat::ListDisc;
      case ListKind::Decimal: return QTextListFormat::ListDecimal;
      case ListKind::LowerAlpha: return QTextListFormat::ListLowerAlpha;
      case ListKind::UpperAlpha: return QTextListFormat::ListUpperAlpha;
      case ListKind::LowerRoman: return QTextListFormat::ListLowerRoman;
      case ListKind::UpperRoman: return QTextListFormat::ListUpperRoman;
      case ListKind::None: break;
    }
    return QTextListFormat::ListStyleUndefined;
  }

  QTextCursor cursor_;
  CharState state_;
  std::vector<CharState> stack_;
  ParagraphState para_;
  ListKind numbering_ = ListKind::None;
  std::vector<Run> runs_;
  QTextList* list_ = nullptr;
  ListKind listKind_ = ListKind::None;
  bool firstBlock_ = true;
  bool starred_ = false;
};

}  // namespace

// Returns false without parsing when the text does not begin with "{\rtf", leaving the document
// empty.
bool ReadRtf(const std::string& rtf, QTextDocument& document) {
  document.clear();
  if (rtf.rfind("{\\rtf", 0) != 0) return false;
  Reader(document).Parse(rtf);
  return true;
}

}  // namespace tq
