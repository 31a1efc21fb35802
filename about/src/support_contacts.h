#pragma once
// How to reach the maker's support: installation values from
// Installation.ini [Support] beside the library.
#include <QString>
#include <filesystem>

namespace kolbrand {

struct SupportContacts {
  QString email;
  QString phone;
  QString webLink;
};

SupportContacts ReadSupportContacts(const std::filesystem::path& folder);

}  // namespace kolbrand
