// Files handed to the dynamic loader: a whole shared object passes, a cut or
// foreign one is refused by value before the loader maps it.
#include "tq/shared_object_check.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fifo_in_place.h"
#include "tq/dynamic_library.h"

namespace fs = std::filesystem;

namespace {

// A real shared object of this machine: the C library this test runs with.
fs::path CLibrary() {
  // dladdr on fopen's address gives the path of the loaded file that contains it.
  Dl_info info{};
  EXPECT_NE(::dladdr(reinterpret_cast<void*>(&std::fopen), &info), 0);
  return info.dli_fname;
}

// Where the last loadable segment of a whole shared object ends in its file.
std::size_t LoadableEnd(const std::string& elf) {
  // Reads the ELF header and program headers for this machine's class straight from the bytes, and
  // keeps the largest offset plus file size over the PT_LOAD segments. For example, segments at 0
  // with size 0x1000 and at 0x2000 with size 0x500 give 0x2500. The string must hold the header
  // and every program header.
  ElfW(Ehdr) header{};
  std::memcpy(&header, elf.data(), sizeof header);
  std::size_t end = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment{};
    std::memcpy(&segment, elf.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    if (segment.p_type == PT_LOAD) end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class SharedObjectCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(TQ_TEST_ROOT) /
           ("shared-object-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    library_ = Bytes(CLibrary());
    // Over 64 KiB, so the 1, 4 and 10 KB prefixes are all genuine truncations of the library.
    ASSERT_GT(library_.size(), 64u * 1024);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  // Copies the library and changes one byte, so each case has exactly one defect.
  std::string Patched(std::size_t offset, char value) const {
    std::string copy = library_;
    copy[offset] = value;
    return copy;
  }

  fs::path dir_;
  std::string library_;
};

TEST_F(SharedObjectCheck, RefusesWhatIsNoWholeSharedObjectOfThisMachine) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* defect;  // empty: loadable
  };
  // The header-only case ends exactly after the ELF header, so the program headers are missing.
  // Forty bytes is shorter than the ELF header of either class. The class byte is set to the other
  // pointer width, and e_type becomes a relocatable object.
  const Case cases[] = {
      {"whole", library_, ""},
      {"first 1 KB", library_.substr(0, 1024), "cut short inside a loadable segment"},
      {"first 4 KB", library_.substr(0, 4096), "cut short inside a loadable segment"},
      {"first 10 KB", library_.substr(0, 10240), "cut short inside a loadable segment"},
      {"one byte short of its segments", library_.substr(0, LoadableEnd(library_) - 1),
       "cut short inside a loadable segment"},
      {"header only", library_.substr(0, sizeof(ElfW(Ehdr))), "cut short before its program headers end"},
      {"shorter than a header", library_.substr(0, 40), "not an ELF file"},
      {"text", "not a library\n", "not an ELF file"},
      {"empty", "", "not an ELF file"},
      {"other class", Patched(EI_CLASS, sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64),
       "an ELF file for another kind of machine"},
      {"object file", Patched(offsetof(ElfW(Ehdr), e_type), ET_REL), "not a shared object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same lib.so, and an empty string means no defect was found.
    EXPECT_EQ(tq::platform::SharedObjectDefect(Write("lib.so", c.bytes)), c.defect);
  }
  // A folder is refused by kind; a missing file only has to produce some reason.
  EXPECT_EQ(tq::platform::SharedObjectDefect(dir_), "not a regular file");
  EXPECT_FALSE(tq::platform::SharedObjectDefect(dir_ / "missing.so").empty());
}

TEST_F(SharedObjectCheck, ACutLibraryIsNotLoadedAndSaysWhy) {
  const fs::path cut = Write("cut.so", library_.substr(0, 4096));
  std::string why;
  // LoadModule returns null and fills why with the path, a colon and the defect, and
  // IsModuleLoaded confirms the loader never took the file.
  EXPECT_EQ(tq::platform::LoadModule(cut, &why), nullptr);
  EXPECT_EQ(why, cut.string() + ": cut short inside a loadable segment");
  EXPECT_FALSE(tq::platform::IsModuleLoaded(cut));
}

TEST_F(SharedObjectCheck, AFifoIsRefusedWithoutWaitingForAWriter) {
  // The fifo is kept for up to three seconds; finishing in less time with no released readers
  // shows the fifo was refused without blocking on an open.
  const tq::test::FifoInPlace fifo(dir_ / "fifo.so", std::chrono::seconds(3));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(tq::platform::SharedObjectDefect(fifo.Path()), "not a regular file");
  std::string why;
  EXPECT_EQ(tq::platform::LoadModule(fifo.Path(), &why), nullptr);
  EXPECT_EQ(why, fifo.Path().string() + ": not a regular file");
  EXPECT_FALSE(tq::platform::IsModuleLoaded(fifo.Path()));
  EXPECT_EQ(fifo.ReadersReleased(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

}  // namespace
