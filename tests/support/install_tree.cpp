/*
 * Gives each test its own tree under TQ_TEST_ROOT, named after the test, the process id and a
 * counter. The tree mirrors TQ_BIN_DIR without Logs folders or .ini files, then gets an
 * Installation.ini written through IniStore. The destructor deletes the tree unless Keep was
 * called.
 */
#include "install_tree.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <stdexcept>

#include "tq/ini_store.h"

namespace tq::test {
namespace fs = std::filesystem;

namespace {

// A hard link avoids copying large binaries; when linking fails, for example across file systems,
// the file is copied instead.
void LinkOrCopy(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_hard_link(from, to, ec);
  if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void Mirror(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const auto name = entry.path().filename().string();
    // Skipping every .ini leaves no settings file; the constructor writes Installation.ini afresh.
    if (name == "Logs" || entry.path().extension() == ".ini") continue;
    if (entry.is_directory())
      Mirror(entry.path(), to / name);
    else if (entry.is_regular_file())
      LinkOrCopy(entry.path(), to / name);
  }
}

}  // namespace

InstallTree::InstallTree(const std::string& name) {
  // Together, the process id and this counter keep trees apart both within one test program and
  // across test programs running in parallel.
  static std::atomic<int> counter{0};
  folder_ = fs::path(TQ_TEST_ROOT) /
            (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // Clears a tree of the same name left behind, for example by an earlier run that called Keep.
  fs::remove_all(folder_);
  Mirror(TQ_BIN_DIR, folder_);
  SetInstallation("Security", "Key", kTestKey);
  SetInstallation("Security", "DefaultPassword", "testpass");
}

InstallTree::~InstallTree() {
  if (keep_) return;
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

void InstallTree::SetInstallation(const std::string& section, const std::string& key,
                                  const std::string& value) {
  IniStore(InstallationFile()).WriteString(section, key, value);
}

void InstallTree::SetSetting(const std::string& section, const std::string& key,
                             const std::string& value) {
  IniStore(SettingsFile()).WriteString(section, key, value);
}

fs::path InstallTree::WriteFile(const std::string& relative, const std::string& bytes) {
  fs::path p = folder_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
  return p;
}

std::string ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tq::test
