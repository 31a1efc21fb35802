#pragma once
// The About window's version-block reader: set a file, read its product
// version and copyright.
#include <QString>

#include "tq/version_block.h"

namespace kolbrand {

class VersionInfo {
 public:
  // Rereads the block when the path changes; an empty path names this
  // library's own file.
  void SetFilePath(const QString& path);
  bool FileExists() const { return exists_; }
  // "Value Not Available" when the file is missing or has no block.
  QString ProductVersion() const { return Field("ProductVersion"); }
  QString LegalCopyright() const { return Field("LegalCopyright"); }

 private:
  QString Field(const char* name) const;

  QString path_;
  bool read_ = false;
  bool exists_ = false;
  tq::VersionBlockResult block_;
};

}  // namespace kolbrand
