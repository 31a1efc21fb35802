/*
 * Builds the paths of the built and fake libraries from build-time folders, and sets up private
 * register trees. Each RegistersTree gets a fresh folder named by test name, process id and a
 * per-process counter. It holds an empty Registers folder and its own copy of B8x00Registers, and
 * the destructor removes it while ignoring errors. LibraryClient loads its module once, at
 * construction, and throws when loading fails.
 */
#include "registers_client.h"

#include <unistd.h>

#include <atomic>

namespace tq::test {

namespace fs = std::filesystem;

fs::path BuiltRegistersLibrary() { return fs::path(TQ_BIN_DIR) / "B8x00Registers.so"; }

fs::path BuiltFirmwareLibrary(int tableNumber) {
  return fs::path(TQ_BIN_DIR) / "Registers" / ("B8x00_FR" + std::to_string(tableNumber) + ".so");
}

fs::path FakeFirmwareLibrary(const std::string& variant) {
  return fs::path(TQ_FAKE_LIBRARY_DIR) / ("fake_firmware_" + variant + ".so");
}

namespace {
std::atomic<int> g_treeCounter{0};
}

RegistersTree::RegistersTree(const std::string& name) {
  // The process id and the counter keep two trees of one name apart, both across processes and
  // within one.
  folder_ = fs::path(TQ_TEST_ROOT) /
            ("registers-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(g_treeCounter++));
  fs::remove_all(folder_);
  fs::create_directories(folder_ / "Registers");
  fs::copy_file(BuiltRegistersLibrary(), RegistersLibrary());
}

RegistersTree::~RegistersTree() {
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

fs::path RegistersTree::RegistersLibrary() const { return folder_ / "B8x00Registers.so"; }

fs::path RegistersTree::AddToRegisters(const fs::path& library, const std::string& fileName) {
  const fs::path target = RegistersFolder() / fileName;
  fs::copy_file(library, target, fs::copy_options::overwrite_existing);
  return target;
}

fs::path RegistersTree::AddBuiltFirmware(int tableNumber) {
  const fs::path built = BuiltFirmwareLibrary(tableNumber);
  return AddToRegisters(built, built.filename().string());
}

LibraryClient::LibraryClient(const fs::path& library) : module_(platform::LoadModule(library)) {
  if (module_ == nullptr) throw std::runtime_error("cannot load " + library.string());
}

}  // namespace tq::test
