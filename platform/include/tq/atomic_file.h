#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace tq {

// Synced: the bytes reach the disk before the rename, so a crash leaves the
// old file or the new one. Unsynced: the rename alone, for files whose
// readers live in this process and whose loss in a crash costs nothing;
// readers still never see half a file.
enum class Durability { Synced, Unsynced };

// Writes bytes to a fresh file beside path and renames it over path, so a
// reader sees the old content or the new, never half of it, and a failed
// write leaves the old file as it was. The file gets mode whatever the
// umask. A path that is a symbolic link names the file it points to: that
// file is replaced, beside itself, and the link stays. On failure error says
// why and no temporary file is left.
// The mode a replaced file keeps: that of the file at path, or for a new
// file read-write for all as the umask allows.
std::filesystem::perms ModeKeptOrNew(const std::filesystem::path& path);

bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                         std::filesystem::perms mode, std::string& error,
                         Durability durability = Durability::Synced);

// Whether WriteFileAtomically could put a file at path now: the folder
// takes a new file (one is made and removed again), and what stands at path
// is a regular file open for writing, or nothing. The file itself is not
// touched. On false error says why.
bool CanWriteFileAtomically(const std::filesystem::path& path, std::string& error);

}  // namespace tq
