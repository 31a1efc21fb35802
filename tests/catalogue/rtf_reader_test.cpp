// The RTF subset of the instructions documents read into a QTextDocument.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <filesystem>

#include "install_tree.h"
#include "rtf_reader.h"

namespace tq::test {
namespace {

class RtfReaderTest : public ::testing::Test {
 protected:
  // Text documents and their fonts need a QGuiApplication, which is created only when none exists
  // yet. argc and argv are static because the application keeps referring to them for as long as
  // it lives.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "catalogue_tests";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
  }
  // Walks doc_ from its first block to its end through next(), so the result keeps document order;
  // a QTextDocument always holds at least one block, even when empty.
  std::vector<QTextBlock> Blocks() const {
    std::vector<QTextBlock> out;
    for (auto b = doc_.begin(); b != doc_.end(); b = b.next()) out.push_back(b);
    return out;
  }
  // The fragments of a block: text and format.
  static std::vector<QTextFragment> Fragments(const QTextBlock& b) {
    std::vector<QTextFragment> out;
    // Each fragment is a run of text sharing one character format, so a word set apart by \b or \i
    // comes back as its own fragment.
    for (auto it = b.begin(); !it.atEnd(); ++it) out.push_back(it.fragment());
    return out;
  }

  // Created once for the whole suite and never deleted, so later suites in the same process find
  // the instance and reuse it.
  static inline QGuiApplication* app_ = nullptr;
  // gtest builds a new fixture for every test, so each test starts from an empty document.
  QTextDocument doc_;
};

// A list item's number is drawn in its block's own format: plain and at the
// item's size, never in the bold heading before it.
TEST_F(RtfReaderTest, ListNumbersAfterAHeadingArePlain) {
  // \fs counts half-points: the heading is 14 pt and bold. \b0\fs20 before its \par leaves 10 pt
  // plain, which is what the list items that follow must show.
  const std::string rtf =
      "{\\rtf1\\ansi\\pard\\fs28\\b Heading\\b0\\fs20\\par\r\n"
      "\\pard{\\*\\pn\\pnlvlbody\\pndec}\\fi-360\\li360{\\pntext 1.\\tab}first\\par\r\n"
      "\\pard{\\*\\pn\\pnlvlbody\\pndec}\\fi-360\\li360{\\pntext 2.\\tab}second\\par\r\n}";
  ASSERT_TRUE(ReadRtf(rtf, doc_));
  const auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 3u);
  // Block 0 is the heading; blocks 1 and 2 are the two items.
  for (size_t i = 1; i < 3; ++i) {
    ASSERT_NE(blocks[i].textList(), nullptr);
    EXPECT_NE(blocks[i].charFormat().fontWeight(), QFont::Bold) << i;
    EXPECT_DOUBLE_EQ(blocks[i].charFormat().fontPointSize(), 10.0) << i;
  }
}

TEST_F(RtfReaderTest, ParagraphsAndCharacterFormats) {
  const std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}}{\\colortbl;\\red255;}\r\n"
      "{\\*\\generator Writer;}\\pard\\qc\\fs28\\b Title\\b0\\fs20\\par\r\n"
      "\\pard\\li720 plain \\b bold\\b0  \\i italic\\i0  \\ul under\\ulnone  {\\b scoped} after\\par\r\n"
      "\\pard caf\\'e9 \\'80 \\u8364?x a\\tab b\\line c \\{braces\\} back\\\\slash\\par\r\n"
      "}";
  ASSERT_TRUE(ReadRtf(rtf, doc_));
  const auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].text(), "Title");
  EXPECT_EQ(blocks[0].blockFormat().alignment(), Qt::AlignHCenter);
  const auto title = Fragments(blocks[0]);
  ASSERT_EQ(title.size(), 1u);
  EXPECT_EQ(title[0].charFormat().fontWeight(), QFont::Bold);
  EXPECT_DOUBLE_EQ(title[0].charFormat().fontPointSize(), 14.0);

  EXPECT_EQ(blocks[1].text(), "plain bold italic under scoped after");
  // \li counts twips, 20 to a point: 720 / 20 = 36.
  EXPECT_DOUBLE_EQ(blocks[1].blockFormat().leftMargin(), 36.0);
  EXPECT_EQ(blocks[1].blockFormat().alignment(), Qt::AlignLeft);
  std::map<QString, QTextCharFormat> byText;
  // Keyed by trimmed text because the spaces between words fall into neighbouring fragments.
  for (const auto& f : Fragments(blocks[1])) byText[f.text().trimmed()] = f.charFormat();
  EXPECT_EQ(byText["bold"].fontWeight(), QFont::Bold);
  EXPECT_FALSE(byText["bold"].fontItalic());
  EXPECT_TRUE(byText["italic"].fontItalic());
  EXPECT_EQ(byText["italic"].fontWeight(), QFont::Normal);
  EXPECT_TRUE(byText["under"].fontUnderline());
  // {\b scoped} sets bold only inside its group, so "after" is back to normal weight.
  EXPECT_EQ(byText["scoped"].fontWeight(), QFont::Bold);
  EXPECT_EQ(byText["after"].fontWeight(), QFont::Normal);
  // \pard resets only paragraph properties, so the \fs20 from the title paragraph still gives 10
  // pt here.
  EXPECT_DOUBLE_EQ(byText["after"].fontPointSize(), 10.0);

  // \line becomes U+2028, the line separator that QTextDocument keeps inside a block, and \tab
  // becomes a tab.
  EXPECT_EQ(blocks[2].text(), QString::fromUtf8("café € €x a\tb\u2028c {braces} back\\slash"));
}

TEST_F(RtfReaderTest, NumberedAndBulletListsFromParagraphNumbering) {
  // Each \pntext group holds the visible number or bullet; the reader leaves that out of the text,
  // and numbering comes from the QTextList instead.
  const std::string rtf =
      "{\\rtf1\\ansi Intro\\par\n"
      "\\pard{\\*\\pn\\pnlvlbody\\pndec}\\fi-360\\li360{\\pntext 1.\\tab}one\\par\n"
      "\\pard{\\*\\pn\\pnlvlbody\\pndec}\\fi-360\\li360{\\pntext 2.\\tab}two\\par\n"
      "\\pard{\\*\\pn\\pnlvlblt}{\\pntext\\'b7\\tab}dot\\par\n"
      "\\pard between\\par\n"
      "\\pard{\\*\\pn\\pnlvlbody\\pndec}{\\pntext 1.\\tab}again\\par}";
  ASSERT_TRUE(ReadRtf(rtf, doc_));
  const auto blocks = Blocks();
  ASSERT_EQ(blocks.size(), 6u);
  EXPECT_EQ(blocks[0].textList(), nullptr);
  ASSERT_NE(blocks[1].textList(), nullptr);
  EXPECT_EQ(blocks[1].text(), "one");  // the rendered number is the list's
  EXPECT_EQ(blocks[1].textList(), blocks[2].textList());
  EXPECT_EQ(blocks[1].textList()->format().style(), QTextListFormat::ListDecimal);
  // itemNumber counts from 0, so the second item is 1.
  EXPECT_EQ(blocks[1].textList()->itemNumber(blocks[2]), 1);
  ASSERT_NE(blocks[3].textList(), nullptr);
  EXPECT_EQ(blocks[3].textList()->format().style(), QTextListFormat::ListDisc);
  EXPECT_EQ(blocks[3].text(), "dot");
  // A paragraph without \pn ends the list, so "again" must begin a list of its own.
  EXPECT_EQ(blocks[4].textList(), nullptr);
  ASSERT_NE(blocks[5].textList(), nullptr);
  EXPECT_NE(blocks[5].textList(), blocks[1].textList());  // a new list restarts at 1
}

TEST_F(RtfReaderTest, TextThatIsNotRtfLeavesTheDocumentEmpty) {
  // Old content checks that a refused input still clears the document.
  doc_.setPlainText("old");
  EXPECT_FALSE(ReadRtf("plain words", doc_));
  EXPECT_TRUE(doc_.isEmpty());
  EXPECT_FALSE(ReadRtf("", doc_));
  // Unbalanced or cut-off input ends without harm.
  EXPECT_TRUE(ReadRtf("{\\rtf1 cut \\b off\\", doc_));
  EXPECT_EQ(doc_.toPlainText(), "cut off");
}

TEST_F(RtfReaderTest, EveryShippedDocumentReads) {
  const std::filesystem::path docs = std::filesystem::path(TQ_BIN_DIR) / "Documents";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(docs)) {
    if (entry.path().extension() != ".rtf") continue;
    SCOPED_TRACE(entry.path().filename().string());
    ASSERT_TRUE(ReadRtf(ReadFileBytes(entry.path()), doc_));
    const auto blocks = Blocks();
    // Each shipped document needs at least four blocks and a bold heading first. With no backslash
    // in the text, no control word leaked, and with no font name in it, the font table group was
    // skipped.
    ASSERT_GE(blocks.size(), 4u);
    EXPECT_EQ(Fragments(blocks[0]).at(0).charFormat().fontWeight(), QFont::Bold);
    EXPECT_FALSE(doc_.toPlainText().contains('\\'));
    EXPECT_FALSE(doc_.toPlainText().contains("Tahoma"));
    bool numbered = false;
    for (const auto& b : blocks)
      numbered = numbered || (b.textList() && b.textList()->format().style() == QTextListFormat::ListDecimal);
    EXPECT_TRUE(numbered);
    ++count;
  }
  // An exact count also fails when the folder is empty or one file goes missing.
  EXPECT_EQ(count, 16);
}

}  // namespace
}  // namespace tq::test
