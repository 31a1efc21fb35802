#pragma once
// The console of a batch run: the process's standard output, written
// unchanged. When nothing reads it any more the writes go nowhere.
#include <string_view>

namespace tq {

void WriteConsole(std::string_view text);

}  // namespace tq
