/*
 * Turns a captured firmware message into one text line and a slave tag. DecodeFirmwareMessage
 * reads little-endian fields at fixed offsets and names register ids, commands and slave
 * structures through a DecoderIndex. IndexOfTables builds one DecoderIndex per distinct set of
 * table views and keeps it for the life of the process. The detail level sets the shape of the
 * line: below 2 it shows only the destination and the command; from 2 it is labelled and adds the
 * message id and the source; at 255 each name is also followed by its hexadecimal code.
 */
#include "command_decoder.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "tq/bounded_text.h"

namespace tq::regs {

namespace {

// Header words 0 and 4 are matched as a pair to mark a received or a sent message; any other pair
// adds no prefix.
constexpr std::uint32_t kReceivedWord0 = 0x0000C0FF;
constexpr std::uint32_t kReceivedWord1 = 0x21414952;
constexpr std::uint32_t kSentWord0 = 0x52494121;
constexpr std::uint32_t kSentWord1 = 0xFFC00000;
constexpr std::size_t kBody = 12;
constexpr std::uint16_t kLabelledLevel = 2;
constexpr std::uint16_t kCodesLevel = 255;

constexpr std::uint16_t kSetSlaveStructure = 0x600;
constexpr std::uint16_t kSendSlaveStructure = 0x602;
constexpr std::uint16_t kSlaveValidateConfig = 0x61A;
constexpr std::array<std::uint16_t, 5> kSlaveCommands = {0x600, 0x602, 0x616, 0x618, 0x61A};

// Little-endian regardless of host byte order: bytes 01 02 03 04 read as 0x04030201.
std::uint32_t ReadU32(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
std::uint16_t ReadU16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Appends `value` as `digits` upper-case hexadecimal digits.
void AppendHex(std::string& out, std::uint32_t value, int digits) {
  // Only the low `digits` nibbles are written: 0x12345 with 4 digits gives "2345", and 0x1A with 4
  // digits gives "001A".
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xFu];
}

void AppendCode(std::string& out, std::uint32_t value, int digits) {
  out += " (0x";
  AppendHex(out, value, digits);
  out += ')';
}

template <std::size_t N>
std::string_view Field(const char (&field)[N]) {
  return FieldText(field, N);
}

// Form 0 keeps the whole id. Form 1 clears the item, form 2 also clears the group, form 3 also
// clears the instance, and form 4 leaves only the task.
constexpr std::array<std::uint32_t, kRegisterIdForms> kFormMasks = {0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFF000u,
                                                                   0xFFF00000u, 0xF0000000u};

// Which unit an id names: the zero low fields decide, and with them the bits
// a record must share with the id.
int FormOf(std::uint32_t id) {
  // The forms are tested from the coarsest down: 0x12300000 has a zero instance, group and item,
  // so it is form 3; an id of 0 is form 4.
  if ((id & 0x0FFFFFFFu) == 0) return 4;
  if ((id & 0x000FFFFFu) == 0) return 3;
  if ((id & 0x00000FFFu) == 0) return 2;
  if ((id & 0x000000FFu) == 0) return 1;
  return 0;
}

// The name of a record in the words of the form its id was given in.
void AppendRegisterText(std::string& out, const RegisterRecord& r, int form, std::uint16_t level) {
  const std::uint32_t instance = r.Instance;
  // An instance number is shown only when the instance is nonzero and the form reaches down to the
  // instance.
  const bool withInstance = instance != 0 && form <= 2;
  // An instance is named by its class alone on the short line.
  if (!withInstance || level >= kLabelledLevel) {
    out += Field(r.TaskName);
    if (form == 4) return;
    out += ": ";
  }
  // Form 2 with instance 3 gives "Task: Class #3" on a labelled line and "Class #3" on a short
  // one; form 0 goes on with ": Group: Label".
  out += Field(r.ClassName);
  if (form == 3) return;
  if (withInstance) {
    out += " #";
    out += std::to_string(static_cast<std::int32_t>(instance));
  }
  if (form == 2) return;
  out += ": ";
  out += Field(r.GroupName);
  if (form == 1) return;
  out += ": ";
  out += Field(r.Label);
}

void AppendRegisterId(std::string& out, const DecoderIndex& index, std::uint32_t id, std::uint16_t level) {
  const int form = FormOf(id);
  // FormOf picks a form whose cleared fields are already zero in the id, so the id equals its own
  // masked key and a class id finds the earliest record of that class.
  const RegisterRecord* r = index.FindRegister(id, form);
  if (r == nullptr) {
    out += "Unknown ID: 0x";
    AppendHex(out, id, 8);
    return;
  }
  AppendRegisterText(out, *r, form, level);
  if (level == kCodesLevel) AppendCode(out, id, 8);
}

void AppendCommandName(std::string& out, const DecoderIndex& index, std::uint16_t code, std::uint16_t level) {
  const CommandRecord* c = index.FindCommand(code);
  if (c == nullptr) {
    out += "Unknown Command";
    AppendCode(out, code, 4);
    return;
  }
  // The short names of these three slave commands apply only below level 2; labelled lines use the
  // name from the table.
  if (level < kLabelledLevel && code == kSetSlaveStructure) out += "Set";
  else if (level < kLabelledLevel && code == kSendSlaveStructure) out += "Send";
  else if (level < kLabelledLevel && code == kSlaveValidateConfig) out += "Validate";
  else out += Field(c->Name);
  if (level == kCodesLevel) AppendCode(out, code, 4);
}

std::string SlaveTagOf(std::string_view kind, std::uint32_t destination) {
  static constexpr std::array<std::pair<std::string_view, char>, 4> kKinds = {
      {{"Slave_MAINT", 'M'}, {"Slave_RT", 'R'}, {"Slave_CONFIG", 'C'}, {"Slave_ARCH", 'A'}}};
  for (const auto& [prefix, letter] : kKinds) {
    // The tag is the letter plus the destination's instance field in decimal: kind "Slave_RT…"
    // with destination 0x00003000 gives "R3". It is at most four characters, which fits
    // kSlaveTagSize.
    if (kind.substr(0, prefix.size()) == prefix) return letter + std::to_string((destination >> 12) & 0xFFu);
  }
  return "NASS";
}

void AppendSlaveStructureName(std::string& out, const DecoderIndex& index, std::uint16_t code,
                              std::uint32_t destination, std::uint16_t level, std::string& slaveTag) {
  const SlaveStructureRecord* s = index.FindStructure(code);
  if (s == nullptr) {
    // An unknown structure sets the tag to "NA"; a known structure of an unlisted kind gets
    // "NASS".
    slaveTag = "NA";
    out += "Unknown Structure";
    AppendCode(out, code, 4);
    return;
  }
  slaveTag = SlaveTagOf(FieldText(s->Kind, sizeof s->Kind), destination);
  out += Field(s->Name);
  if (level == kCodesLevel) AppendCode(out, code, 4);
}

bool IsSlaveCommand(std::uint16_t code) {
  for (std::uint16_t c : kSlaveCommands) {
    if (c == code) return true;
  }
  return false;
}

}  // namespace

DecoderIndex::ByForm DecoderIndex::IndexByForm(const TableView<RegisterRecord>& table) {
  ByForm byForm;
  const std::size_t count = table.count > 0 ? static_cast<std::size_t>(table.count) : 0;
  for (int form = 0; form < kRegisterIdForms; ++form) {
    const std::uint32_t mask = kFormMasks[static_cast<std::size_t>(form)];
    // Keys are ids with that form's low fields cleared, so among records of one class the earliest
    // record answers the class id.
    byForm[static_cast<std::size_t>(form)] =
        FirstMatchIndex<RegisterRecord>(table.records, count, [mask](const RegisterRecord& r) { return r.RegisterId & mask; });
  }
  return byForm;
}

// tables_ is kept so that IndexOfTables can compare views. The order config, ref, collections is
// the order in which FindRegister searches.
DecoderIndex::DecoderIndex(const DecoderTables& tables)
    : tables_(tables),
      registers_{IndexByForm(tables.config), IndexByForm(tables.ref), IndexByForm(tables.collections)},
      commands_(tables.commands.records, tables.commands.count > 0 ? static_cast<std::size_t>(tables.commands.count) : 0,
                [](const CommandRecord& c) { return c.Code; }),
      structures_(tables.structures.records,
                  tables.structures.count > 0 ? static_cast<std::size_t>(tables.structures.count) : 0,
                  [](const SlaveStructureRecord& s) { return s.Code; }) {}

const RegisterRecord* DecoderIndex::FindRegister(std::uint32_t id, int form) const {
  for (const ByForm& table : registers_) {
    // The first table holding a match wins, even when a later table holds the same key.
    if (const RegisterRecord* r = table[static_cast<std::size_t>(form)].Find(id)) return r;
  }
  return nullptr;
}

const DecoderIndex& IndexOfTables(const DecoderTables& tables) {
  // The tables are static data of libraries that stay loaded while this one is.
  static std::mutex lock;
  // Entries are never removed; unique_ptr keeps each index at a fixed address while the vector
  // grows, so returned references stay valid.
  static std::vector<std::unique_ptr<DecoderIndex>> built;
  const std::lock_guard<std::mutex> hold(lock);
  for (const auto& index : built)
    if (index->Tables() == tables) return *index;
  built.push_back(std::make_unique<DecoderIndex>(tables));
  return *built.back();
}

// Reads bytes 0 to 7 and 12 to 29 of the message, so at least 30 bytes must be readable.
DecodedMessage DecodeFirmwareMessage(const DecoderIndex& index, const unsigned char* message,
                                     std::uint16_t level) {
  DecodedMessage out;
  const std::uint32_t word0 = ReadU32(message);
  const std::uint32_t word1 = ReadU32(message + 4);
  const unsigned char* body = message + kBody;
  // The message id is the top 20 bits of the first body word: 0xABCDE123 gives 0xABCDE, which is
  // printed as five digits.
  const std::uint32_t msgId = ReadU32(body) >> 12;
  const std::uint32_t source = ReadU32(body + 4);
  const std::uint32_t destination = ReadU32(body + 8);
  const std::uint16_t command = ReadU16(body + 12);
  const bool labelled = level >= kLabelledLevel;

  std::string& line = out.line;
  line.reserve(256);
  if (word0 == kReceivedWord0 && word1 == kReceivedWord1) line += "[Rec],";
  else if (word0 == kSentWord0 && word1 == kSentWord1) line += "[Snd],";
  if (labelled) {
    line += " MsgID: 0x";
    AppendHex(line, msgId, 5);
    line += ", Source: ";
    AppendRegisterId(line, index, source, level);
    line += ", Destination: ";
    AppendRegisterId(line, index, destination, level);
    line += ", Command: ";
    AppendCommandName(line, index, command, level);
    line += ',';
  } else {
    line += ' ';
    AppendRegisterId(line, index, destination, level);
    line += ": ";
    AppendCommandName(line, index, command, level);
  }
  if (IsSlaveCommand(command)) {
    line += labelled ? " Slave Structure: " : " ";
    // The structure code sits at byte 28 of the message.
    AppendSlaveStructureName(line, index, ReadU16(body + 16), destination, level, out.slaveTag);
    if (labelled) line += ',';
  } else {
    out.slaveTag = "NA";
  }
  return out;
}

}  // namespace tq::regs
