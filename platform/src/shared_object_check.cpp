// Linux form: the ELF header and program headers of this process's class.
#include "tq/shared_object_check.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace tq::platform {

namespace {

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#elif defined(__riscv)
constexpr int kMachine = EM_RISCV;
#else
constexpr int kMachine = -1;  // left to the loader
#endif

constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

class File {
 public:
  // Without waiting: a FIFO or a device would hold a plain open until a
  // writer or a carrier comes.
  explicit File(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }
  bool ReadAt(void* out, std::size_t n, uint64_t offset) const {
    auto* p = static_cast<char*>(out);
    while (n > 0) {
      const ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  int fd_;
};

// offset + length within size, without overflow.
bool Within(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

FileIdentity IdentityOf(const struct stat& st) {
  auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; };
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// The headers of the open file; `st` is what fstat saw of it.
std::string DefectOfOpenFile(const File& file, const struct stat& st) {
  const auto size = static_cast<uint64_t>(st.st_size);

  ElfW(Ehdr) header{};
  if (size < sizeof header || !file.ReadAt(&header, sizeof header, 0) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return "not an ELF file";
  if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kData ||
      (kMachine >= 0 && header.e_machine != kMachine))
    return "an ELF file for another kind of machine";
  if (header.e_type != ET_DYN) return "not a shared object";
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
    return "no usable program headers";
  const uint64_t tableSize = uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
  if (!Within(header.e_phoff, tableSize, size)) return "cut short before its program headers end";

  std::vector<ElfW(Phdr)> segments(header.e_phnum);
  if (!file.ReadAt(segments.data(), tableSize, header.e_phoff)) return "program headers unreadable";
  bool loadable = false;
  for (const auto& s : segments) {
    if (s.p_type != PT_LOAD) continue;
    loadable = true;
    if (!Within(s.p_offset, s.p_filesz, size)) return "cut short inside a loadable segment";
  }
  if (!loadable) return "no loadable segment";
  return {};
}

struct Verdict {
  FileIdentity identity;
  std::string defect;
};

// Verdicts by path. A library asked for again and again (every table query
// loads its library) then costs one stat instead of a read of its headers.
class Verdicts {
 public:
  bool Find(const std::string& path, const FileIdentity& identity, std::string& defect) {
    const std::lock_guard<std::mutex> hold(lock_);
    const auto it = byPath_.find(path);
    if (it == byPath_.end() || !(it->second.identity == identity)) return false;
    defect = it->second.defect;
    return true;
  }
  void Keep(const std::string& path, Verdict verdict) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (byPath_.size() >= kMostPaths) byPath_.clear();
    byPath_.insert_or_assign(path, std::move(verdict));
  }

 private:
  static constexpr std::size_t kMostPaths = 256;
  std::mutex lock_;
  std::unordered_map<std::string, Verdict> byPath_;
};

// A file's times come from a clock that ticks in steps, so a rewrite soon
// after a check may leave size and times as they were. A verdict is kept
// only for a file that has not changed for longer than any step (two
// seconds, the coarsest file times there are), so any later change shows.
bool Settled(const FileIdentity& identity) {
  constexpr std::int64_t kSettleNs = 2'000'000'000;
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
  const std::int64_t nowNs = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
  return identity.modifiedNs + kSettleNs < nowNs && identity.changedNs + kSettleNs < nowNs;
}

Verdicts& KnownVerdicts() {
  static Verdicts* verdicts = new Verdicts;  // outlives every static destructor that may still load
  return *verdicts;
}

// The files looked at under the innermost OneLookPerFile of this thread.
struct Look {
  std::string path;
  Verdict verdict;
};
thread_local std::vector<Look>* tl_looks = nullptr;

std::string Checked(const std::string& path, FileIdentity* checked);

}  // namespace

OneLookPerFile::OneLookPerFile() : outermost_(tl_looks == nullptr) {
  if (outermost_) tl_looks = new std::vector<Look>;
}

OneLookPerFile::~OneLookPerFile() {
  if (!outermost_) return;
  delete tl_looks;
  tl_looks = nullptr;
}

std::string SharedObjectDefect(const std::filesystem::path& path, FileIdentity* checked) {
  return SharedObjectDefectOfFile(path.native(), checked);
}

std::string SharedObjectDefectOfFile(const std::string& path, FileIdentity* checked) {
  if (tl_looks == nullptr) return Checked(path, checked);
  for (const Look& look : *tl_looks)
    if (look.path == path) {
      if (checked) *checked = look.verdict.identity;
      return look.verdict.defect;
    }
  Look look{path, {}};
  look.verdict.defect = Checked(path, &look.verdict.identity);
  if (checked) *checked = look.verdict.identity;
  tl_looks->push_back(look);
  return look.verdict.defect;
}

namespace {

std::string Checked(const std::string& path, FileIdentity* checked) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const std::string& key = path;
  FileIdentity identity = IdentityOf(st);
  std::string defect;
  if (!KnownVerdicts().Find(key, identity, defect)) {
    const File file(path);
    if (file.fd() < 0) return std::strerror(errno);
    if (::fstat(file.fd(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    // The verdict is for what was opened, which may have replaced what was
    // looked at a moment before.
    identity = IdentityOf(st);
    defect = DefectOfOpenFile(file, st);
    if (Settled(identity)) KnownVerdicts().Keep(key, {identity, defect});
  }
  if (checked) *checked = identity;
  return defect;
}

}  // namespace

}  // namespace tq::platform
