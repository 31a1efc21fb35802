// The support mail's text and URL, and the readers of the system files.
#include <gtest/gtest.h>

#include <QString>

#include "support_mail.h"
#include "system_facts.h"
#include "text_trim.h"

namespace kolbrand {
namespace {

SystemFacts Facts() {
  SystemFacts f;
  f.osName = "Debian GNU/Linux 12 (bookworm)";
  f.build = "6.1.0-18-amd64";
  f.processor = "Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz";
  // 17179869184 is 16 × 1024³, which the body shows as "16.0 GB".
  f.totalMemoryBytes = 17179869184ull;
  f.memoryLoadPercent = 42;
  f.is64Bit = true;
  return f;
}

struct BodyCase {
  const char* name;
  void (*edit)(SystemFacts&);
  // An index into the body split at CRLF: 0 and 6 are the rules, 1 the product, 2 the OS, 3 the
  // processor, 4 the memory, 5 the system type.
  int line;  // zero-based
  std::string expected;
};

const BodyCase kBodyCases[] = {
    {"NoServicePackEndsAtTheBuild", [](SystemFacts&) {}, 2,
     "Operating System: Debian GNU/Linux 12 (bookworm) (Build: 6.1.0-18-amd64)"},
    {"ServicePackFollowsTheBuild", [](SystemFacts& f) { f.servicePack = "#1 SMP Debian"; }, 2,
     "Operating System: Debian GNU/Linux 12 (bookworm) (Build: 6.1.0-18-amd64: #1 SMP Debian)"},
    {"SixteenGigabytesAtFortyTwoPercent", [](SystemFacts&) {}, 4,
     "Installed Memory (RAM): 16.0 GB (In Use: 42%)"},
    {"FractionalGigabytes",
     [](SystemFacts& f) {
       // This is 8192 − 400 = 7792 MiB, and 7792 / 1024 = 7.609 GiB, which is shown with one
       // decimal as "7.6 GB".
       f.totalMemoryBytes = 8ull * 1024 * 1024 * 1024 - 400ull * 1024 * 1024;
       f.memoryLoadPercent = 7;
     },
     4, "Installed Memory (RAM): 7.6 GB (In Use: 7%)"},
    {"SixtyFourBit", [](SystemFacts&) {}, 5, "System Type: 64-bit Operating System"},
    {"ThirtyTwoBit", [](SystemFacts& f) { f.is64Bit = false; }, 5,
     "System Type: 32-bit Operating System"},
    {"MissingProcessorLeavesTheLabel", [](SystemFacts& f) { f.processor.clear(); }, 3,
     "Processor: "},
};

// GoogleTest calls this to print the parameter, so a failure names the case and does not dump the
// struct's bytes.
void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.name; }

class SupportMailBodyTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(SupportMailBodyTest, Line) {
  // Each case starts from the same baseline facts and changes only the field under test.
  SystemFacts facts = Facts();
  GetParam().edit(facts);
  const SupportMail mail = ComposeSupportMailText("a@b.test", "Torquelle", "4.2.0.0", facts);
  std::vector<std::string> lines;
  std::size_t start = 0, at;
  // The split runs at each CRLF; the piece after the last CRLF is pushed even when it is empty, so
  // the body's trailing "\r\n\r\n" gives two empty final lines and 11 lines in all.
  while ((at = mail.body.find("\r\n", start)) != std::string::npos) {
    lines.push_back(mail.body.substr(start, at - start));
    start = at + 2;
  }
  lines.push_back(mail.body.substr(start));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[GetParam().line], GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SupportMailBodyTest, ::testing::ValuesIn(kBodyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SupportMail, WholeMail) {
  const SupportMail mail = ComposeSupportMailText("a@b.test", "Torquelle", "4.2.0.0", Facts());
  const std::string rule(70, '-');
  EXPECT_EQ(mail.to, "a@b.test");
  EXPECT_EQ(mail.subject, "Support Question about Torquelle 4.2.0.0");
  EXPECT_EQ(mail.body,
            rule + "\r\nProduct Version: Torquelle 4.2.0.0\r\n"
                   "Operating System: Debian GNU/Linux 12 (bookworm) (Build: 6.1.0-18-amd64)\r\n"
                   "Processor: Intel(R) Core(TM) i7-8650U CPU @ 1.90GHz\r\n"
                   "Installed Memory (RAM): 16.0 GB (In Use: 42%)\r\n"
                   "System Type: 64-bit Operating System\r\n" +
                rule + "\r\n\r\nSupport Question :\r\n\r\n");
}

TEST(SupportMail, MailtoUrlEncodesEverythingButUnreservedCharacters) {
  // Aggregate order is to, subject, body.
  const SupportMail mail{"help+desk@example.test", "Über & more?", "a b\r\n100%=x"};
  // '+' becomes %2B, Ü becomes its UTF-8 bytes %C3%9C, spaces become %20 (not '+'), CR LF becomes
  // %0D%0A, '%' becomes %25 and '=' becomes %3D; '@' and the letters are left as they are.
  EXPECT_EQ(MailtoUrl(mail),
            "mailto:help%2Bdesk@example.test?subject=%C3%9Cber%20%26%20more%3F"
            "&body=a%20b%0D%0A100%25%3Dx");
  // Empty address and body still keep "?subject=" and "&body=", so the URL always has the same
  // shape.
  EXPECT_EQ(MailtoUrl({"", "s", ""}), "mailto:?subject=s&body=");
}

TEST(SystemFiles, OsReleaseName) {
  // PRETTY_NAME wins over NAME when both are present.
  EXPECT_EQ(ParseOsName("NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  EXPECT_EQ(ParseOsName("NAME='Alpine Linux'\n"), "Alpine Linux");
  // Backslash-escaped quotes inside the value are unescaped, and empty input gives an empty name.
  EXPECT_EQ(ParseOsName("PRETTY_NAME=\"Say \\\"hi\\\"\"\n"), "Say \"hi\"");
  EXPECT_EQ(ParseOsName(""), "");
}

TEST(SystemFiles, ProcessorName) {
  // Only the first "model name" is taken; the second processor's "other" is ignored.
  EXPECT_EQ(ParseProcessorName("processor\t: 0\nvendor_id\t: GenuineIntel\n"
                               "model name\t: Intel(R) Xeon(R) CPU\nprocessor\t: 1\n"
                               "model name\t: other\n"),
            "Intel(R) Xeon(R) CPU");
  // Files with no "model name" line, as on some ARM systems, give an empty name.
  EXPECT_EQ(ParseProcessorName("processor\t: 0\nBogoMIPS\t: 50.00\n"), "");
}

TEST(SystemFiles, Memory) {
  uint64_t total = 0;
  int load = -1;
  // Total is 16777216 kB × 1024 = 17179869184 bytes. Load is the used share of MemAvailable:
  // 9730785 / 16777216 ≈ 0.58 free, so 42% in use. MemFree plays no part.
  ParseMemory("MemTotal:       16777216 kB\nMemFree:  1 kB\nMemAvailable:    9730785 kB\n", total,
              load);
  EXPECT_EQ(total, 17179869184ull);
  EXPECT_EQ(load, 42);
  // Input that cannot be parsed resets both outputs to 0, overwriting the 42 from the first parse.
  ParseMemory("garbage\n", total, load);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(load, 0);
}

TEST(SystemFiles, Architecture) {
  // Every machine name in the first list counts as 64-bit, and the three 32-bit names do not.
  for (const char* m : {"x86_64", "aarch64", "ia64", "ppc64le", "s390x", "riscv64"})
    EXPECT_TRUE(Is64BitMachine(m)) << m;
  for (const char* m : {"i686", "armv7l", "i386"}) EXPECT_FALSE(Is64BitMachine(m)) << m;
}

TEST(Trimming, BlanksAndControlCharacters) {
  // TrimBoth strips blanks and control characters below 0x20 at both ends but keeps the inner
  // space; TrimEnd touches only the tail.
  EXPECT_EQ(TrimBoth(QStringLiteral(" \t\r\n x y \x01\x1f ")), QStringLiteral("x y"));
  EXPECT_EQ(TrimEnd(QStringLiteral("  x y \t\n")), QStringLiteral("  x y"));
  // A no-break space is not treated as a blank.
  EXPECT_EQ(TrimBoth(QStringLiteral("\u00a0x\u00a0")), QStringLiteral("\u00a0x\u00a0"));
  // A string of only blanks trims down to an empty QString.
  EXPECT_EQ(TrimBoth(QStringLiteral("   ")), QString());
}

}  // namespace
}  // namespace kolbrand
