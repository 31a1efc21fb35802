#pragma once
// The support mail: recipient, subject and the eleven body lines, and the
// mailto: URL (RFC 6068) that hands it to the mail client.
#include <string>

#include "system_facts.h"

namespace kolbrand {

inline constexpr const char* kMailLineBreak = "\r\n";

struct SupportMail {
  std::string to;  // empty: no recipient
  std::string subject;
  std::string body;
};

// product and version are the window's FProductText and FVersionText.
SupportMail ComposeSupportMailText(const std::string& address, const std::string& product,
                                   const std::string& version, const SystemFacts& facts);

// UTF-8, every byte outside the unreserved set percent-encoded.
std::string MailtoUrl(const SupportMail& mail);

}  // namespace kolbrand
