/*
 * Builds the support mail from system facts and turns it into a mailto URL. ComposeSupportMailText
 * joins a fixed sequence of lines with CRLF. MailtoUrl percent-encodes the recipient, subject and
 * body separately, keeping only unreserved characters and, for the recipient, also '@'.
 */
#include "support_mail.h"

#include <cstdio>
#include <vector>

namespace kolbrand {
namespace {

// Formats into a 128-byte buffer, and snprintf truncates longer output, so the result is at most
// 127 characters.
std::string Format(const char* format, double gigabytes, int percent) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, gigabytes, percent);
  return buf;
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

// `keep` are the further characters left as they are.
std::string PercentEncode(const std::string& text, const std::string& keep = {}) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (Unreserved(c) || keep.find(static_cast<char>(c)) != std::string::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble then low: byte 0x0D becomes %0D, so each CRLF line break in the body becomes
      // %0D%0A.
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace

SupportMail ComposeSupportMailText(const std::string& address, const std::string& product,
                                   const std::string& version, const SystemFacts& facts) {
  const std::string rule(70, '-');
  const std::string productVersion = product + " " + version;
  std::string os = "Operating System: " + facts.osName + " (Build: " + facts.build;
  if (!facts.servicePack.empty()) os += ": " + facts.servicePack;
  os += ")";
  // Converts bytes to binary gigabytes: 8589934592 bytes gives 8.0.
  const double gigabytes = static_cast<double>(facts.totalMemoryBytes) / 1024.0 / 1024.0 / 1024.0;

  const std::vector<std::string> lines = {
      rule,
      "Product Version: " + productVersion,
      os,
      "Processor: " + facts.processor,
      Format("Installed Memory (RAM): %.1f GB (In Use: %d%%)", gigabytes, facts.memoryLoadPercent),
      facts.is64Bit ? "System Type: 64-bit Operating System" : "System Type: 32-bit Operating System",
      rule,
      "",
      "Support Question :",
      "",
      "",
  };
  SupportMail mail{address, "Support Question about " + productVersion, {}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Breaks go only between lines, so the two trailing empty lines leave the body ending in two
    // CRLFs after the question heading.
    if (i != 0) mail.body += kMailLineBreak;
    mail.body += lines[i];
  }
  return mail;
}

std::string MailtoUrl(const SupportMail& mail) {
  // '@' separates the parts of an address and stays; every other special
  // character of an address is encoded (RFC 6068 section 2).
  return "mailto:" + PercentEncode(mail.to, "@") + "?subject=" + PercentEncode(mail.subject) +
         "&body=" + PercentEncode(mail.body);
}

}  // namespace kolbrand
