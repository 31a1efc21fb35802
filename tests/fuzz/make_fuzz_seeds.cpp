// Writes the generated part of the fuzzers' seed corpora, one folder per
// target under the folder given, with the project's own writers.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "b8x00_registers.h"
#include "hex_set.h"
#include "serial_images.h"
#include "tq/ini_store.h"

namespace fs = std::filesystem;

namespace {

// Set once in main before any Seed or StoreText call; every target folder lies below it.
fs::path g_root;

// Writes bytes to a file named name in the target's folder, truncating any earlier seed of that
// name.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
  const fs::path folder = g_root / target;
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// An INI file as the store writes it.
std::string StoreText(const std::vector<std::vector<std::string>>& entries) {
  // The scratch file is removed first so the store starts empty, and removed again so it never
  // sits in the corpus root. Each entry is a section, key and value triple.
  const fs::path file = g_root / "store.ini";
  fs::remove(file);
  tq::IniStore store(file);
  for (const auto& e : entries) store.WriteString(e[0], e[1], e[2]);
  std::string text = ReadAll(file);
  fs::remove(file);
  return text;
}

// The layout fuzz_firmware_version reads as a boot image: 0x5a filler with the version float at
// bytes 4-7.
std::string BootImage(float version) {
  std::string bytes(64, '\x5a');
  std::memcpy(bytes.data() + 4, &version, sizeof version);
  return bytes;
}

// Low byte first: 0x11223344 puts 0x44 at at and 0x11 at at + 3.
void PutU32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Version byte, detail level, then a message captured in either direction.
std::string Message(int version, uint16_t level, bool received, uint16_t command, uint16_t structure) {
  // Same layout as fuzz_message_decoder's input. Byte 0 picks the version (0 gives "3.005", 1
  // gives "3.000"), bytes 1-2 hold the level low byte first, and the message starts at byte 3. So
  // command lands at message bytes 24-25 and structure at 28-29. received swaps the two words at 3
  // and 7.
  std::string m(3 + tq::regs::kFirmwareMessageSize, '\0');
  m[0] = static_cast<char>(version);
  m[1] = static_cast<char>(level & 0xFF);
  m[2] = static_cast<char>(level >> 8);
  PutU32(m, 3, received ? 0x0000C0FF : 0x52494121);
  PutU32(m, 7, received ? 0x21414952 : 0xFFC00000);
  // (0x12 << 12) | 0xABC is 0x12ABC.
  PutU32(m, 15, (0x12u << 12) | 0xABC);
  PutU32(m, 19, 0x40F01000);
  PutU32(m, 23, 0x40F03000);
  m[27] = static_cast<char>(command & 0xFF);
  m[28] = static_cast<char>(command >> 8);
  m[31] = static_cast<char>(structure & 0xFF);
  m[32] = static_cast<char>(structure >> 8);
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // Any count other than one folder argument exits with 2 and writes nothing.
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds <folder>\n";
    return 2;
  }
  g_root = argv[1];
  fs::create_directories(g_root);

  // Short images and full-size ones of all six segments.
  for (int model = 0; model < 4; ++model)
    for (int k : {1, 2, 6}) {
      // The leading byte is the model, which the fuzzer reads back as data[0] % 4, so models 0-3
      // each get their own seeds.
      const std::string image = tq::test::MakeSerialImage(model, k, 5u + static_cast<unsigned>(model));
      Seed("fuzz_serial_image", "model" + std::to_string(model) + "_k" + std::to_string(k),
           std::string(1, static_cast<char>(model)) + image);
    }

  // The extension line ends in a newline, so the settings file is empty; "override" instead
  // carries store-written settings after the newline.
  Seed("fuzz_boot_image_record", "plain", ".BIN\n");
  Seed("fuzz_boot_image_record", "map", ".PMAP\n");
  Seed("fuzz_boot_image_record", "override",
       ".BIN\n" + StoreText({{"B8600_OPTIONS", "override", "1"},
                            {"B8600_OPTIONS", "binaryFile", "Custom"},
                            {"B8600_OPTIONS", "ExecuteBootLoad_M4", "0"},
                            {"B8600_OPTIONS", "ExecuteBootLoad_Full", "1"},
                            {"B8600_OPTIONS", "SoftReset", "0"}}));

  Seed("fuzz_firmware_version", "boot_3005", BootImage(3.005f));
  Seed("fuzz_firmware_version", "boot_2154", BootImage(2.154f));
  Seed("fuzz_firmware_version", "text", "3.005");

  Seed("fuzz_sys_info", "sysinfo",
       "Brenvik 8600 System Information\r\nModel CodeID: 8600\r\nM4 Firmware: 3.005\r\n"
       "M0 Firmware: 1.020\r\nWeb Image: 2.110\r\n");
  Seed("fuzz_sys_info", "garbled", "\x01\x02garbage\x1b[2J\r\r\n\x7f\xff\xfe");

  for (int version : {0, 1})
    for (bool received : {true, false}) {
      // Version 0 maps to "3.005" in the decoder, hence fr3005; every seed uses detail level 3.
      const std::string name = std::string(version ? "fr3000" : "fr3005") + (received ? "_received" : "_sent");
      Seed("fuzz_message_decoder", name, Message(version, 3, received, 0x600, 0xAF02));
    }

  Seed("fuzz_ini_store", "settings",
       StoreText({{"Default", "Timeout", "100"}, {"Default", "Model", "480"}, {"Ports", "COM1", "/dev/ttyS0"},
                  {"B8600_OPTIONS", "M4", "1"}, {"Security", "Key", "\"00ff\""}}));
  Seed("fuzz_ini_store", "status", StoreText({{"Status", "Complete", "4"}}));

  // These seeds are file names, not file contents, because the fuzzer reads its input as a name.
  // PartPath with an empty folder gives the bare names of the set the fuzzer writes for itself.
  for (int part = 1; part <= 3; ++part)
    Seed("fuzz_hex_set", "part" + std::to_string(part), tq::hexset::PartPath("", "B7200_X", part, 3).string());
  Seed("fuzz_hex_set", "lower", "B7200_X_2_3.hex");

  // One option per line, since fuzz_command_line splits its input at newlines.
  Seed("fuzz_command_line", "flash", "-m:8600\n-i:127.0.0.1\n-u:user\n-p:pw\n-s:21\n-n\n-o:out.txt\n-f:fw.bin\n");
  Seed("fuzz_command_line", "serial", "-m:480\n-c:0\n-v:IMG.B80\n");
  Seed("fuzz_command_line", "map", "-m:8600\n-f:site.tvl\n-d:map.tvl\n-l:prog.blogic\n-e:fw.bin\n");
  return 0;
}
