/*
 * Gives each test its own folder, named after its suite, test and process id. Slashes from
 * parameterised names are turned into underscores. The folder is wiped and made again at the
 * start, and removed afterwards only if the test had no failure. Write and ReadAll move raw bytes
 * in binary mode.
 */
#include "ftp_test_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace tq::test {
namespace fs = std::filesystem;

TestFolder::TestFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "-" + info->name() : "ftp";
  for (char& c : name)
    if (c == '/') c = '_';
  path_ = fs::path(TQ_TEST_ROOT) / ("ftp-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

TestFolder::~TestFolder() {
  std::error_code ec;
  if (!::testing::Test::HasFailure()) fs::remove_all(path_, ec);
}

fs::path TestFolder::Write(const std::string& name, const std::string& bytes) const {
  const fs::path p = path_ / name;
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tq::test
