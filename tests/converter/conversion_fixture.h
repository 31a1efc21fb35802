#pragma once
// Conversions through the libraries' exports, loaded with dlopen like a
// client: the libraries, and a fixture with a private folder per test and
// an error buffer whose untouched bytes show what the converter wrote.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "b8x00_registers.h"
#include "tq/dynamic_library.h"

namespace tq::test {

namespace fs = std::filesystem;

inline const fs::path kSamples = TQ_CONVERTER_SAMPLES;

// A library loaded by path; its exports resolved by name.
class Library {
 public:
  explicit Library(const fs::path& path) : module_(platform::LoadModule(path)) {
    if (module_ == nullptr) throw std::runtime_error("cannot load " + path.string());
  }
  template <class Fn>
  Fn Get(const std::string& name) const {
    void* p = platform::FindExport(module_, name.c_str());
    if (p == nullptr) throw std::runtime_error("no export " + name);
    return reinterpret_cast<Fn>(p);
  }

 private:
  platform::ModuleHandle module_;
};

inline const Library& Registers() {
  static const Library library(fs::path(TQ_BIN_DIR) / "B8x00Registers.so");
  return library;
}
inline const Library& Firmware(int number) {
  static const Library l3005(fs::path(TQ_BIN_DIR) / "Registers" / "B8x00_FR3005.so");
  static const Library l3000(fs::path(TQ_BIN_DIR) / "Registers" / "B8x00_FR3000.so");
  return number == 3005 ? l3005 : l3000;
}

inline std::atomic<int> g_counter{0};

class Conversion : public ::testing::Test {
 protected:
  fs::path folder;
  void SetUp() override {
    folder = fs::path(TQ_TEST_ROOT) /
             ("converter-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
              std::to_string(getpid()) + "-" + std::to_string(g_counter++));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Through B8x00Registers, as the program converts.
  std::int32_t ConvertTo(const char* version, const fs::path& from, const fs::path& to) {
    std::memset(error, 'x', sizeof error);
    return Registers().Get<tq::regs::ConvertFn>("ConvertToFirmwareVersion")(from.c_str(), to.c_str(), version, error);
  }
  // Straight to one per-firmware library's converter.
  std::int32_t ConvertWith(int number, const fs::path& from, const fs::path& to, const char* version = "") {
    std::memset(error, 'x', sizeof error);
    return Firmware(number).Get<tq::regs::ConvertFn>("ConvertToB8600FM" + std::to_string(number))(
        from.c_str(), to.c_str(), version, error);
  }
  std::string ErrorText() const { return std::string(error, strnlen(error, sizeof error)); }
  // Bytes behind the text's terminator are never written.
  void ExpectBoundedError(const std::string& text) const {
    EXPECT_EQ(ErrorText(), text);
    for (std::size_t i = text.size() + 1; i < sizeof error; ++i) ASSERT_EQ(error[i], 'x') << i;
  }
  // The text, result 0, no target and nothing else left in the folder
  // than what was there before.
  void ExpectRefused(std::int32_t result, const fs::path& target, const std::string& text,
                     std::ptrdiff_t filesBefore) const {
    EXPECT_EQ(result, 0);
    ExpectBoundedError(text);
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << target;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), filesBefore)
        << "no temporary file left";
  }
  char error[tq::regs::kConversionErrorTextSize];
};

}  // namespace tq::test
