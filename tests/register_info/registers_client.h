#pragma once
// Test access to the register libraries through their exports only: a
// private folder laid out like the delivered one (B8x00Registers beside a
// Registers folder), and a client that loads a library with dlopen and
// resolves names with dlsym.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "b8x00_registers.h"
#include "tq/dynamic_library.h"

namespace tq::test {

// Built library files.
std::filesystem::path BuiltRegistersLibrary();
std::filesystem::path BuiltFirmwareLibrary(int tableNumber);
std::filesystem::path FakeFirmwareLibrary(const std::string& variant);

// A private copy of B8x00Registers (a real copy, so this process loads it
// afresh) with a Registers folder that holds only what a test puts there.
class RegistersTree {
 public:
  explicit RegistersTree(const std::string& name);
  ~RegistersTree();
  RegistersTree(const RegistersTree&) = delete;
  RegistersTree& operator=(const RegistersTree&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path RegistersLibrary() const;
  std::filesystem::path RegistersFolder() const { return folder_ / "Registers"; }
  // Copies a library into Registers/ under the given file name.
  std::filesystem::path AddToRegisters(const std::filesystem::path& library, const std::string& fileName);
  std::filesystem::path AddBuiltFirmware(int tableNumber);

 private:
  std::filesystem::path folder_;
};

// A loaded library whose exports are looked up by name. It is never
// unloaded: tables it handed out stay valid for the test process.
class LibraryClient {
 public:
  explicit LibraryClient(const std::filesystem::path& library);

  template <class F>
  F Get(const std::string& name) const {
    void* p = platform::FindExport(module_, name.c_str());
    if (p == nullptr) throw std::runtime_error("missing export " + name);
    return reinterpret_cast<F>(p);
  }
  bool Has(const std::string& name) const { return platform::FindExport(module_, name.c_str()) != nullptr; }

 private:
  platform::ModuleHandle module_;
};

// The exports of B8x00Registers, typed.
class RegistersClient : public LibraryClient {
 public:
  using LibraryClient::LibraryClient;

  const char* CurrentVersion() const { return Get<regs::VersionTextFn>("GetCurrentFirmwareVersion")(); }
  const char* SupportedVersions() const { return Get<regs::VersionTextFn>("GetSupportedFirmwareVersions")(); }
  template <class R>
  const R* List(const std::string& listName, const char* version) const {
    return Get<regs::ListFn<R>>("GetFirmware" + listName)(version);
  }
  std::int32_t Size(const std::string& listName, const char* version) const {
    return Get<regs::SizeFn>("GetFirmware" + listName + "Size")(version);
  }
  std::int32_t Flags(const char* version) const {
    return Get<regs::FlagsFn>("GetFirmwareBootLoaderFlagsVersion")(version);
  }
  std::int32_t Convert(const char* src, const char* dst, const char* version, char* error) const {
    return Get<regs::ConvertFn>("ConvertToFirmwareVersion")(src, dst, version, error);
  }
  std::int32_t CommandString(const char* version, const void* message, char* out, char* tag,
                             std::uint16_t level) const {
    return Get<regs::CommandStringFn>("GetFirmwareCommandString")(version, message, out, tag, level);
  }
};

// Runs `body` in a new process of this test program, started afresh, so
// that no library an earlier test loaded is there. A per-firmware library
// links the B8x00Registers that its process loaded first (the loader knows
// it by its name), so a conversion through a private tree reaches the
// tree's own B8x00Registers only in a process that has loaded no other.
template <class Body>
void InFreshProcess(Body body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // The new process forwards no test events: its failures are told
        // on the stream that its parent shows.
        ::testing::TestPartResultArray results;
        {
          const ::testing::ScopedFakeTestPartResultReporter reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
          body();
        }
        int failed = 0;
        for (int i = 0; i < results.size(); ++i) {
          const ::testing::TestPartResult& r = results.GetTestPartResult(i);
          if (!r.failed()) continue;
          ++failed;
          std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(), r.message());
        }
        // Without the libraries' static destructors: a test may have
        // changed a loaded library's file under its mapping.
        std::fflush(nullptr);
        std::_Exit(failed == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace tq::test
