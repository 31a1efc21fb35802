/*
 * Puts a counting fsync in front of the C library's for the whole program; each call is counted,
 * then passed on.
 */
#include "fsync_counter.h"

#include <dlfcn.h>

#include <atomic>

namespace {
std::atomic<int> calls{0};
}

extern "C" int fsync(int fd) {
  calls.fetch_add(1);
  using Fn = int (*)(int);
  // Looked up once; RTLD_NEXT finds the fsync that this definition hides, and 0 is answered if
  // none is found.
  static const Fn next = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
  return next ? next(fd) : 0;
}

namespace tq::test {

int FsyncCalls() { return calls.load(); }

}  // namespace tq::test
