#pragma once
// The machine's own IPv4 addresses, read from its network interfaces.
#include <string>
#include <vector>

namespace tq {

// Dotted IPv4 addresses of the interfaces that are up, loopback included,
// non-loopback ones first.
std::vector<std::string> LocalIpv4Addresses();

// True when one of the addresses begins with `prefix`, compared as text the
// way the instrument's subnet test does ("192.168.1" also admits 192.168.10.5).
bool AnyAddressHasPrefix(const std::vector<std::string>& addresses, const std::string& prefix);

}  // namespace tq
