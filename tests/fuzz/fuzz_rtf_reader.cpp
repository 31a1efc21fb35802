// An instructions document read into a text document.
#include <QGuiApplication>
#include <QTextDocument>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rtf_reader.h"

// Runs once, before any input. The offscreen platform lets the application start without a
// display, and the static QGuiApplication stays alive for every QTextDocument the inputs create.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QTextDocument document;
  tq::ReadRtf(std::string(reinterpret_cast<const char*>(data), size), document);
  // This walks the document the reader built.
  document.toPlainText();
  return 0;
}
