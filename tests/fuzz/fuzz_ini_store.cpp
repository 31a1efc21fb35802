// An INI file from outside read through the store, then rewritten with one
// changed value (a write reads the whole file first).
#include <cstddef>
#include <cstdint>

#include "fuzz_scratch.h"
#include "tq/ini_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto file = tq::fuzz::WriteScratch("Torquelle.ini", data, size);
  tq::IniStore store(file);
  store.Read("Default", "Timeout");
  store.ReadString("Security", "Key", "");
  store.ReadInteger("Ports", "COM1", 0);
  store.ReadBool("B8600_OPTIONS", "M4", false);
  try {
    store.WriteString("Default", "Model", "8600");
    store.WriteInteger("Status", "Complete", 3);
  } catch (const tq::IniError&) {
  }
  store.ReadString("Default", "Model", "");
  return 0;
}
