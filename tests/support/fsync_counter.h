#pragma once
// Counts the process's fsync calls. Linking this in puts a counting fsync in
// front of the C library's for the whole test program.
namespace tq::test {

int FsyncCalls();

}  // namespace tq::test
