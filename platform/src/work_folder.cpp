/*
 * Creates a working folder with mode 0700 under the temporary folder, named by a random version-4
 * GUID in braces. CreateWorkFolder takes the given base or TempFolderPath, then tries fresh GUIDs
 * while the name already exists. Its result holds the path with a trailing slash, an error code
 * and a detail text.
 */
#include "tq/work_folder.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tq {
namespace fs = std::filesystem;

const char* WorkFolderErrorText(WorkFolderError error) {
  switch (error) {
    case WorkFolderError::None: return "no error";
    case WorkFolderError::NoTempFolder: return "the temporary folder does not exist";
    case WorkFolderError::NoGuid: return "no GUID could be made";
    case WorkFolderError::CreateFailed: return "the working folder could not be created";
  }
  return "unknown error";
}

std::string TempFolderPath() {
  std::string dir = "/tmp";
  // A relative or empty TMPDIR is ignored; only an absolute one replaces /tmp.
  if (const char* env = std::getenv("TMPDIR"); env && env[0] == '/') dir = env;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Trailing slashes are trimmed and one is added back: "/var/tmp//" gives "/var/tmp/", while "/"
  // stays "/".
  return dir == "/" ? dir : dir + "/";
}

std::optional<std::string> NewGuidText() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) return std::nullopt;
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 38 characters (32 hex digits, four hyphens and two braces) plus the terminator.
  char text[39];
  std::snprintf(text, sizeof text,
                "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                b[14], b[15]);
  return std::string(text);
}

WorkFolderResult CreateWorkFolder(const std::string& tempFolder) {
  std::string base = tempFolder.empty() ? TempFolderPath() : tempFolder;
  if (base.back() != '/') base += '/';
  std::error_code ec;
  if (!fs::is_directory(base, ec)) return {"", WorkFolderError::NoTempFolder, base};
  // A name that already exists is someone else's: try a fresh GUID.
  for (int attempt = 0; attempt < 4; ++attempt) {
    auto guid = NewGuidText();
    if (!guid) return {"", WorkFolderError::NoGuid, ""};
    const std::string folder = base + *guid;
    if (::mkdir(folder.c_str(), 0700) == 0) {
      ::chmod(folder.c_str(), 0700);  // independent of the umask
      return {folder + "/", WorkFolderError::None, ""};
    }
    // Only EEXIST leads to another attempt; any other error stops at once with the folder path and
    // its reason.
    if (errno != EEXIST)
      return {"", WorkFolderError::CreateFailed, folder + ": " + std::strerror(errno)};
  }
  // Reached when four names in a row already existed.
  return {"", WorkFolderError::CreateFailed, base + ": " + std::strerror(EEXIST)};
}

}  // namespace tq
