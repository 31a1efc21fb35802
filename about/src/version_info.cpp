/*
 * Reads a file's version block once per distinct path, where an empty path means this library's
 * own file. The first call always reads.
 */
#include "version_info.h"

#include <system_error>

#include "library_location.h"

namespace kolbrand {

void VersionInfo::SetFilePath(const QString& path) {
  const QString resolved =
      path.isEmpty() ? QString::fromStdString(LibraryFile().string()) : path;
  if (read_ && resolved == path_) return;
  read_ = true;
  path_ = resolved;
  const std::filesystem::path file(path_.toStdString());
  std::error_code ec;
  exists_ = !path_.isEmpty() && std::filesystem::exists(file, ec);
  block_ = tq::ReadVersionBlock(file);
}

QString VersionInfo::Field(const char* name) const {
  return QString::fromStdString(block_.Field(name));
}

}  // namespace kolbrand
