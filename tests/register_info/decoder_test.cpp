// The message decoder of B8x00Registers through its export.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "registers_client.h"

namespace tq::test {
namespace {

// Picks the eight header bytes that Capture writes. Neither leaves them zero, and the expected
// lines then start with a bare space instead of [Rec] or [Snd].
enum class Direction { Received, Sent, Neither };

// The defaults form the worked message: slave device #1 to slave device #3, Set Slave Structure,
// with Slave Info as the structure.
struct Message {
  Direction direction = Direction::Received;
  std::uint32_t msgId = 0x00012;
  std::uint32_t source = 0x40F01000;
  std::uint32_t destination = 0x40F03000;
  std::uint16_t command = 0x600;
  std::uint16_t structure = 0xAF02;
};

// Little-endian, lowest byte first: 0x0000C0FF is stored as FF C0 00 00.
void PutU32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutU16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Layout: header in bytes 0-7, bytes 8-11 ignored, body from byte 12. The body holds the id word,
// source, destination, command, two filler bytes and structure. Unwritten bytes stay zero.
std::array<unsigned char, regs::kFirmwareMessageSize> Capture(const Message& m) {
  std::array<unsigned char, regs::kFirmwareMessageSize> bytes{};
  if (m.direction == Direction::Received) {
    PutU32(&bytes[0], 0x0000C0FF);
    PutU32(&bytes[4], 0x21414952);
  } else if (m.direction == Direction::Sent) {
    PutU32(&bytes[0], 0x52494121);
    PutU32(&bytes[4], 0xFFC00000);
  }
  PutU32(&bytes[8], 0xDEADBEEF);  // not interpreted
  unsigned char* body = &bytes[12];
  // The msgId fills the upper 20 bits and 0xABC fills the low 12. The expected lines show only
  // MsgID: 0x00012, so the low bits must not reach the text.
  PutU32(body, (m.msgId << 12) | 0xABC);
  PutU32(body + 4, m.source);
  PutU32(body + 8, m.destination);
  PutU16(body + 12, m.command);
  // Filler between command and structure; no expected line shows it.
  PutU16(body + 14, 0x5555);
  PutU16(body + 16, m.structure);
  return bytes;
}

// The level sets the detail. Levels 0 and 1 give the short form, levels 2 through 254 give the
// same labelled line, and 255 adds each code in parentheses. The tag is the exact short text
// expected beside the line.
struct DecodeCase {
  const char* name;
  Message message;
  std::uint16_t level;
  const char* line;
  const char* tag;
};

// Lets gtest name a failing case instead of dumping the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Messages that name a register rather than a slave device use Read Block.
Message Naming(std::uint32_t destination, Direction d = Direction::Neither) {
  // Command 0x0001 is Read Block, and structure 0 carries no slave structure.
  return Message{d, 0x00012, 0x40F01000, destination, 0x0001, 0};
}
// A received message from slave device #1, to slave device #3 unless another destination is given.
Message Slave(std::uint16_t command, std::uint16_t structure, std::uint32_t destination = 0x40F03000) {
  return Message{Direction::Received, 0x00012, 0x40F01000, destination, command, structure};
}

// Case names that gtest shows. At level 255 an unknown id gets no code suffix, while an unknown
// command or structure still shows its hex code. Tags such as C3, M3, R3 and A20 carry the slave
// number, and NA marks the rest.
const DecodeCase kCases[] = {
    {"SlaveInfoLevel0", Message{}, 0, "[Rec], Slave Device #3: Set Slave Info", "C3"},
    {"SlaveInfoLevel1", Message{}, 1, "[Rec], Slave Device #3: Set Slave Info", "C3"},
    {"SlaveInfoLevel2", Message{}, 2,
     "[Rec], MsgID: 0x00012, Source: Protocol Manager: Slave Device #1, Destination: Protocol Manager: Slave "
     "Device #3, Command: Set Slave Structure, Slave Structure: Slave Info,",
     "C3"},
    {"SlaveInfoLevel254", Message{}, 254,
     "[Rec], MsgID: 0x00012, Source: Protocol Manager: Slave Device #1, Destination: Protocol Manager: Slave "
     "Device #3, Command: Set Slave Structure, Slave Structure: Slave Info,",
     "C3"},
    {"SlaveInfoLevel255", Message{}, 255,
     "[Rec], MsgID: 0x00012, Source: Protocol Manager: Slave Device #1 (0x40F01000), Destination: Protocol "
     "Manager: Slave Device #3 (0x40F03000), Command: Set Slave Structure (0x0600), Slave Structure: Slave Info "
     "(0xAF02),",
     "C3"},
    {"RegisterLevel1", Naming(0x2080120F), 1,
     " Flow Run Block #1: Config Flow Info: Reference Beta Ratio Override: Read Block", "NA"},
    {"RegisterLevel2", Naming(0x2080120F, Direction::Sent), 2,
     "[Snd], MsgID: 0x00012, Source: Protocol Manager: Slave Device #1, Destination: Flow Computer: Flow Run "
     "Block #1: Config Flow Info: Reference Beta Ratio Override, Command: Read Block,",
     "NA"},
    {"RegisterWithoutInstanceLevel0", Naming(0x30101201), 0,
     " Real Time Manager: Manager Class: Current Time: Time: Read Block", "NA"},
    {"GroupNotRegister", Naming(0x10101100), 1, " Mail Manager: Manager Class: Category Config: Read Block", "NA"},
    {"Class", Naming(0x20800000), 1, " Flow Computer: Flow Run Block: Read Block", "NA"},
    {"Task", Naming(0x20000000), 1, " Flow Computer: Read Block", "NA"},
    {"Collection", Naming(0x60600100), 1, " Archive Manager: Flow Computer Labels: IN 1: Read Block", "NA"},
    {"UnknownIdHasNoCodeSuffix", Naming(0x2FF00000), 255,
     " MsgID: 0x00012, Source: Protocol Manager: Slave Device #1 (0x40F01000), Destination: Unknown ID: "
     "0x2FF00000, Command: Read Block (0x0001),",
     "NA"},
    {"CommandZeroIsAllCommands", Message{Direction::Neither, 1, 0, 0x20000000, 0x0000, 0}, 1,
     " Flow Computer: All Commands", "NA"},
    {"UnknownCommand", Message{Direction::Neither, 1, 0, 0x20000000, 0x0009, 0}, 255,
     " MsgID: 0x00001, Source: Unknown ID: 0x00000000, Destination: Flow Computer (0x20000000), Command: Unknown "
     "Command (0x0009),",
     "NA"},
    {"ArchiveRecordKeepsItsName", Slave(0x616, 0xAA00, 0x40F14000), 1,
     "[Rec], Slave Device #20: Slave Archive Record Daily Archive Record", "A20"},
    {"SendIsShort", Slave(0x602, 0xAE00), 1, "[Rec], Slave Device #3: Send Data Request", "M3"},
    {"ValidateIsShort", Slave(0x61A, 0xAF00), 0, "[Rec], Slave Device #3: Validate Polling Values", "R3"},
    {"EventRecordLabelled", Slave(0x618, 0xAB02), 2,
     "[Rec], MsgID: 0x00012, Source: Protocol Manager: Slave Device #1, Destination: Protocol Manager: Slave "
     "Device #3, Command: Slave Event Record, Slave Structure: Instantaneous Data,",
     "R3"},
    {"UnknownStructure", Slave(0x600, 0xAF2A), 255,
     "[Rec], MsgID: 0x00012, Source: Protocol Manager: Slave Device #1 (0x40F01000), Destination: Protocol "
     "Manager: Slave Device #3 (0x40F03000), Command: Set Slave Structure (0x0600), Slave Structure: Unknown "
     "Structure (0xAF2A),",
     "NA"},
};

// One client, created when the suite starts, is shared by every case. The library it loads
// therefore stays loaded across the cases.
class RegistersDecoder : public ::testing::TestWithParam<DecodeCase> {
 protected:
  static void SetUpTestSuite() { client_ = new RegistersClient(BuiltRegistersLibrary()); }
  static RegistersClient* client_;
};
RegistersClient* RegistersDecoder::client_ = nullptr;

TEST_P(RegistersDecoder, WorkedLine) {
  const DecodeCase& c = GetParam();
  const auto bytes = Capture(c.message);
  std::array<char, regs::kCommandStringSize> line;
  // Filling with '#' means a buffer that was never written or never terminated fails STREQ instead
  // of passing on zeroed memory.
  line.fill('#');
  std::array<char, regs::kSlaveTagSize> tag;
  tag.fill('#');
  const std::int32_t n =
      client_->CommandString(client_->CurrentVersion(), bytes.data(), line.data(), tag.data(), c.level);
  EXPECT_STREQ(line.data(), c.line);
  // The return value is the length of the line written, without the terminator.
  EXPECT_EQ(n, static_cast<std::int32_t>(std::strlen(line.data())));
  EXPECT_STREQ(tag.data(), c.tag);
}

INSTANTIATE_TEST_SUITE_P(Lines, RegistersDecoder, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RegistersDecoderInput, NoMessageGivesAnEmptyLine) {
  RegistersClient client(BuiltRegistersLibrary());
  std::array<char, regs::kCommandStringSize> line;
  line.fill('#');
  std::array<char, regs::kSlaveTagSize> tag;
  tag.fill('#');
  // A null message returns 0 and still writes empty strings into both '#'-filled buffers.
  EXPECT_EQ(client.CommandString(client.CurrentVersion(), nullptr, line.data(), tag.data(), 2), 0);
  EXPECT_STREQ(line.data(), "");
  EXPECT_STREQ(tag.data(), "");
}

// Tables and counts come in pairs from one library: a library that has a
// list but not its size does not lend its list to the built-in count.
TEST(RegistersDecoderTables, ListWithoutItsSizeIsNotUsed) {
  RegistersTree tree("decoder-pairs");
  // The partial fake library under the file name for table 2.002.
  tree.AddToRegisters(FakeFirmwareLibrary("partial"), "B8x00_FR2002.so");
  RegistersClient client(tree.RegistersLibrary());
  const auto bytes = Capture(Naming(0x2FF00001));
  std::array<char, regs::kCommandStringSize> line{};
  std::array<char, regs::kSlaveTagSize> tag{};
  client.CommandString("2.002", bytes.data(), line.data(), tag.data(), 1);
  // The id falls back to the unknown form, because the built-in count is not used with the fake
  // list.
  EXPECT_STREQ(line.data(), " Unknown ID: 0x2FF00001: Read Block");
}

TEST(RegistersDecoderTables, FullWidthFieldsStayWithinTheirFieldsAndTheLineIsBounded) {
  RegistersTree tree("decoder-bounds");
  // The full fake library answers for 2.156. Its records fill every name field to its width.
  tree.AddToRegisters(FakeFirmwareLibrary("full"), "B8x00_FR2156.so");
  RegistersClient client(tree.RegistersLibrary());

  const auto plain = Capture(Naming(0x2FF00001));
  std::array<char, regs::kCommandStringSize> line{};
  std::array<char, regs::kSlaveTagSize> tag{};
  client.CommandString("2.156", plain.data(), line.data(), tag.data(), 1);
  EXPECT_STREQ(line.data(), " Flow Computer: Fake Class: Fake Group: Fake Label: Read Block");

  // Every field at its maximum: msgId 0xFFFFF fills its 20 bits, and source and destination both
  // name the fake record. This pushes the line toward its longest.
  const auto full = Capture(Message{Direction::Received, 0xFFFFF, 0x2FF00002, 0x2FF00002, 0x0600, 0xAF02});
  // 32 guard bytes past kCommandStringSize catch any write beyond the documented size.
  std::array<char, regs::kCommandStringSize + 32> guarded;
  guarded.fill('#');
  const std::int32_t n = client.CommandString("2.156", full.data(), guarded.data(), tag.data(), 255);
  const std::string text(guarded.data());
  EXPECT_EQ(n, static_cast<std::int32_t>(text.size()));
  // Strictly less, leaving room for the terminator.
  EXPECT_LT(text.size(), regs::kCommandStringSize);
  // The instance is written as a signed decimal, as the line format says.
  const std::string fieldRun = std::string(32, 'T') + ": " + std::string(40, 'C') + " #-1: ";
  EXPECT_NE(text.find(" Source: " + fieldRun + std::string(40, 'G') + ": " + std::string(60, 'L') + " (0x2FF00002),"),
            std::string::npos);
  // Every guard byte is unchanged.
  for (std::size_t i = regs::kCommandStringSize; i < guarded.size(); ++i) EXPECT_EQ(guarded[i], '#');
}

// The first lines a freshly loaded library decodes, on several threads at
// once, are the worked line: the tables' indexes are built once, safely.
TEST(RegistersDecoderTables, ThreadsDecodingAtOnceGetTheSameLines) {
  RegistersTree tree("decoder-threads");
  RegistersClient client(tree.RegistersLibrary());
  const auto bytes = Capture(Message{});
  // Each thread writes only its own string; the client and the message bytes are shared for
  // reading only.
  std::vector<std::string> lines(8);
  std::vector<std::thread> threads;
  for (std::string& out : lines)
    threads.emplace_back([&client, &bytes, &out] {
      std::array<char, regs::kCommandStringSize> line{};
      std::array<char, regs::kSlaveTagSize> tag{};
      client.CommandString(client.CurrentVersion(), bytes.data(), line.data(), tag.data(), 2);
      out = line.data();
    });
  for (std::thread& t : threads) t.join();
  // kCases[2] is SlaveInfoLevel2, the level-2 line of the default Message.
  for (const std::string& line : lines) EXPECT_EQ(line, kCases[2].line);
}

// The name of any id is that of the first record a walk through the
// configuration, reference and collection tables finds under the id's mask,
// for ids of every form sampled across the tables and for ids in no table.
TEST(RegistersDecoderTables, NamesComeFromTheFirstRecordAWalkFinds) {
  RegistersClient client(BuiltRegistersLibrary());
  const char* v = client.CurrentVersion();
  struct View {
    const regs::RegisterRecord* records;
    std::int32_t count;
  };
  // The three tables, in the order the walk below searches them.
  const View tables[] = {{client.List<regs::RegisterRecord>("ConfigList", v), client.Size("ConfigList", v)},
                         {client.List<regs::RegisterRecord>("RefList", v), client.Size("RefList", v)},
                         {client.List<regs::RegisterRecord>("CollectionList", v), client.Size("CollectionList", v)}};
  // Returns the widest mask whose cleared bits are all zero in the id. For example, 0x20800000
  // gets 0xFFF00000 (task and class), 0x20000000 gets 0xF0000000, and any id with a non-zero low
  // byte gets the full mask.
  auto maskOf = [](std::uint32_t id) {
    for (std::uint32_t mask : {0xF0000000u, 0xFFF00000u, 0xFFFFF000u, 0xFFFFFF00u})
      if ((id & ~mask) == 0) return mask;
    return 0xFFFFFFFFu;
  };
  // The names are fixed-width arrays that may lack a terminator, so strnlen keeps each read within
  // its field.
  auto field = [](const char* f, std::size_t n) { return std::string(f, strnlen(f, n)); };
  // The labelled line's name of a record, by the form the mask gives.
  auto nameOf = [&](const regs::RegisterRecord& r, std::uint32_t mask) {
    const std::string task = field(r.TaskName, 32), cls = field(r.ClassName, 40);
    // A zero instance is left out. Any other instance is written as " #n", with n read as signed.
    const std::string instance = r.Instance != 0 ? " #" + std::to_string(static_cast<std::int32_t>(r.Instance)) : "";
    if (mask == 0xF0000000u) return task;
    if (mask == 0xFFF00000u) return task + ": " + cls;
    const std::string unit = task + ": " + cls + instance;
    if (mask == 0xFFFFF000u) return unit;
    if (mask == 0xFFFFFF00u) return unit + ": " + field(r.GroupName, 40);
    return unit + ": " + field(r.GroupName, 40) + ": " + field(r.Label, 60);
  };
  // Seeds that are outside every table or have unusual forms, such as all bits set or only the top
  // nibble.
  std::vector<std::uint32_t> ids = {0x2FF00000u, 0x7EE12345u, 0x7E000000u, 0x2FF01200u, 0xFFFFFFFFu, 0xF0000000u};
  for (const View& t : tables) {
    ASSERT_GT(t.count, 0);
    // Every 211th record, masked to each of the five forms, samples ids across the whole table.
    for (std::int32_t i = 0; i < t.count; i += 211)
      for (std::uint32_t mask : {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFF000u, 0xFFF00000u, 0xF0000000u})
        ids.push_back(t.records[i].RegisterId & mask);
    // The last record is added too, so the end of each table is covered.
    ids.push_back(+t.records[t.count - 1].RegisterId);  // copied out of the packed record
  }
  std::array<char, regs::kCommandStringSize> line{};
  std::array<char, regs::kSlaveTagSize> tag{};
  for (std::uint32_t id : ids) {
    const std::uint32_t mask = maskOf(id);
    const regs::RegisterRecord* first = nullptr;
    for (const View& t : tables) {
      // The first match in table order wins, so a matching record in a later table never changes
      // the name.
      for (std::int32_t i = 0; i < t.count && first == nullptr; ++i)
        if ((t.records[i].RegisterId & mask) == id) first = &t.records[i];
      if (first != nullptr) break;
    }
    char unknown[32];
    // Unknown ids are written as eight upper-case hex digits, as in Unknown ID: 0x2FF00000.
    std::snprintf(unknown, sizeof unknown, "Unknown ID: 0x%08X", id);
    const std::string expected = first == nullptr ? unknown : nameOf(*first, mask);
    const auto bytes = Capture(Naming(id));
    // Level 2 gives the labelled line, where the destination name sits between its label and the
    // Command field.
    client.CommandString(v, bytes.data(), line.data(), tag.data(), 2);
    const std::string text(line.data());
    // "Destination: " is 13 characters long. The name runs from after that label up to the last ",
    // Command: ".
    const std::size_t from = text.find("Destination: ") + 13, to = text.rfind(", Command: ");
    ASSERT_NE(to, std::string::npos) << text;
    EXPECT_EQ(text.substr(from, to - from), expected) << std::hex << id;
  }
}

}  // namespace
}  // namespace tq::test
