/*
 * Loads the Kolbrand library with dlopen and looks up, by name, the two About entry points and
 * three form globals that a host program would use. Any export that is missing throws.
 * KolbrandLibrary keeps the handle open and is not copied. Its form accessors read the library's
 * globals on every call, so they return null once the library clears them. AboutCall holds the
 * ShowAboutW arguments the tests vary, with Torquelle's values as defaults, and passes fixed
 * values for the rest.
 */
#pragma once
// Kolbrand loaded with dlopen, its exports resolved by name as a host
// program would see them.
#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// Only a forward declaration is needed because the header hands out QWidget pointers without
// touching their members.
class QWidget;

namespace tq::test {

using ShowAboutWFn = bool (*)(const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                              bool, const char16_t*, const char16_t*, const char16_t*, bool, bool,
                              bool, const char16_t*, const char16_t*, const char16_t*,
                              const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                              bool);
using ShowAboutFn = bool (*)(const char*, const char*, const char*, const char*, bool, const char*,
                             const char*, const char*, bool, bool, bool, const char*, const char*,
                             const char*, const char*, const char*, const char*, const char*, bool);

struct KolbrandLibrary {
  explicit KolbrandLibrary(const std::filesystem::path& file) {
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here and not halfway
    // through a test; RTLD_LOCAL keeps the library's symbols out of the global namespace.
    handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
    ShowAboutW = reinterpret_cast<ShowAboutWFn>(Symbol("ShowAboutW"));
    ShowAbout = reinterpret_cast<ShowAboutFn>(Symbol("ShowAbout"));
    // The three forms are exported variables: dlsym returns their address, so they are stored as
    // void** and read through on each access.
    mainForm = static_cast<void**>(Symbol("_MainForm"));
    techSupportForm = static_cast<void**>(Symbol("_TechSupportForm"));
    licenseAgreementForm = static_cast<void**>(Symbol("_LicenseAgreementForm"));
  }
  // Stays loaded: Qt keeps pointers into the library's resources.
  KolbrandLibrary(const KolbrandLibrary&) = delete;
  KolbrandLibrary& operator=(const KolbrandLibrary&) = delete;

  // A null result counts as a missing export and throws std::runtime_error with the export's name,
  // so a stale build fails at construction.
  void* Symbol(const char* name) const {
    void* p = ::dlsym(handle, name);
    if (p == nullptr) throw std::runtime_error(std::string("missing export ") + name);
    return p;
  }

  // Dereferences on each call, so after a window closes this returns whatever the library has
  // since written there, and the tests expect null.
  QWidget* MainForm() const { return static_cast<QWidget*>(*mainForm); }
  QWidget* TechSupportForm() const { return static_cast<QWidget*>(*techSupportForm); }
  QWidget* LicenseAgreementForm() const { return static_cast<QWidget*>(*licenseAgreementForm); }

  void* handle = nullptr;
  ShowAboutWFn ShowAboutW = nullptr;
  ShowAboutFn ShowAbout = nullptr;
  void** mainForm = nullptr;
  void** techSupportForm = nullptr;
  void** licenseAgreementForm = nullptr;
};

// The arguments of ShowAboutW that mean something, with Torquelle's call as
// the default.
struct AboutCall {
  std::u16string versionFilePath;
  std::u16string productName = u"Torquelle";
  std::u16string productType;
  std::u16string secondTitle;
  bool showBrandLogo = false;
  std::u16string developedBy;
  std::u16string trademark = u"Torquelle is a mark of Ostrevandlik";
  std::u16string registered;
  bool registeredMark = false;
  std::u16string companyLink;
  bool showTrademarkSign = false;
  bool nullStrings = false;  // every string argument a null pointer

  bool Call(const KolbrandLibrary& k) const {
    // The pointers come from this object's own strings, so they stay valid for the whole blocking
    // call; with nullStrings set, every string slot, product name included, is passed as null.
    auto s = [this](const std::u16string& text) { return nullStrings ? nullptr : text.c_str(); };
    // The six ignored string slots always get this non-null text, and the two bools before them
    // are always true, whatever the fields say.
    const char16_t* unused = u"ignored";
    return k.ShowAboutW(s(versionFilePath), s(productName), s(productType), s(secondTitle),
                        showBrandLogo, s(developedBy), s(trademark), s(registered),
                        registeredMark, true, true, unused, unused, unused, unused, unused,
                        unused, s(companyLink), showTrademarkSign);
  }
};

}  // namespace tq::test
