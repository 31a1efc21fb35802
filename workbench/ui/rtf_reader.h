#pragma once
// Reads the RTF subset of the instructions documents into a QTextDocument:
// paragraphs, bold, italic, underline, font size, alignment, indents, space
// before and after, bullet and numbered lists (the \pn paragraph numbering
// form), tabs, line breaks, hex and Unicode escapes. Font and colour tables,
// pictures and other destinations are skipped.
#include <string>

class QTextDocument;

namespace tq {

// Replaces the document's content. Text that does not start with "{\rtf"
// leaves the document empty and returns false.
bool ReadRtf(const std::string& rtf, QTextDocument& document);

}  // namespace tq
