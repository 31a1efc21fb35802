/*
 * Reads the support email, phone and web link from the [Support] section of the installation
 * settings in the given folder, passing a built-in default for each key.
 */
#include "support_contacts.h"

#include "tq/installation.h"

namespace kolbrand {

SupportContacts ReadSupportContacts(const std::filesystem::path& folder) {
  const tq::InstallationSettings settings(folder);
  auto value = [&](const char* key, const char* def) {
    return QString::fromStdString(settings.Get("Support", key, def));
  };
  return {value("Email", "support@ostrevandlik.example"),
          value("Phone", "1-800-555-0142"),
          value("WebLink", "https://www.ostrevandlik.example/support")};
}

}  // namespace kolbrand
