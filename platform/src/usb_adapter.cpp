// Run-time binding of the USB debug adapter's flash-utility library.
#include "tq/usb_adapter.h"

#include <cstring>
#include <map>
#include <mutex>

#include "tq/dynamic_library.h"
#include "tq/installation.h"
#include "tq/printable_text.h"

namespace tq {
namespace fs = std::filesystem;

namespace {

// One pointer per library export. A DynamicUsbAdapter is only made once Resolve has filled all
// ten, so its methods call them without checking for null.
struct AdapterExports {
  AdapterIsConnectedFn* isConnected = nullptr;
  AdapterDisconnectFn* disconnect = nullptr;
  AdapterEraseFlashFn* eraseFlash = nullptr;
  AdapterConnectFn* connect = nullptr;
  AdapterGetSerialNumberFn* getSerialNumber = nullptr;
  AdapterGetFirmwareVersionFn* getFirmwareVersion = nullptr;
  AdapterGetDllVersionFn* getDllVersion = nullptr;
  AdapterDownloadHexFn* downloadHex = nullptr;
  AdapterRunTargetFn* runTarget = nullptr;
  AdapterGetErrorTextFn* getErrorText = nullptr;
};

// The longest texts taken from the library: a serial number or a version,
// and a message as long as the program's error buffers hold.
constexpr std::size_t kAdapterTextLimit = 255;
constexpr std::size_t kErrorTextLimit = 499;

// Texts the library hands back are its own: copied at once, never read past
// their limit (one that lacks its end stops there), and without the control
// characters that would steer the console they are logged to.
std::string Copy(const char* text, std::size_t limit) {
  // strnlen stops at the limit, so a text without its end is cut there: a 300-character serial
  // number keeps its first 255. A null pointer gives an empty string.
  return text ? WithoutControlCharacters(std::string_view(text, strnlen(text, limit))) : std::string();
}

// Each call goes straight to the library. String arguments pass as c_str and are only valid during
// the call, and text results are copied through Copy.
class DynamicUsbAdapter : public IUsbAdapter {
 public:
  explicit DynamicUsbAdapter(const AdapterExports& x) : x_(x) {}
  int IsConnected() override { return x_.isConnected(); }
  int Disconnect() override { return x_.disconnect(); }
  int EraseFlash(const std::string& target, int mode, int protocolFlag) override {
    return x_.eraseFlash(target.c_str(), mode, protocolFlag);
  }
  int Connect(const std::string& target, int protocolFlag, int a, int b) override {
    return x_.connect(target.c_str(), protocolFlag, a, b);
  }
  int GetSerialNumber(int index, std::string& serialNumber) override {
    // Starts as null, so a library that leaves it unset yields an empty string. The text is copied
    // whatever the status is.
    const char* text = nullptr;
    const int status = x_.getSerialNumber(index, &text);
    serialNumber = Copy(text, kAdapterTextLimit);
    return status;
  }
  int GetFirmwareVersion() override { return x_.getFirmwareVersion(); }
  int GetDllVersion(std::string& version) override {
    const char* text = nullptr;
    const int status = x_.getDllVersion(&text);
    version = Copy(text, kAdapterTextLimit);
    return status;
  }
  int DownloadHex(const std::string& path, int a, int ravixFlag, int b, int part,
                  int protocolFlag) override {
    return x_.downloadHex(path.c_str(), a, ravixFlag, b, part, protocolFlag);
  }
  int RunTarget() override { return x_.runTarget(); }
  std::string ErrorText(int status) override {
    return Copy(x_.getErrorText(status), kErrorTextLimit);
  }

 private:
  // Holds copies of the pointers only; the library handle is not kept here, and after a successful
  // bind it is never released.
  AdapterExports x_;
};

// Records MissingExport and the export's name on failure. Because the calls are chained with ||,
// the first missing export is the one reported.
template <typename Fn>
bool Resolve(void* handle, const char* name, Fn*& out, UsbAdapterLoad& load) {
  out = reinterpret_cast<Fn*>(platform::FindExport(handle, name));
  if (out) return true;
  load.error = UsbAdapterLoadError::MissingExport;
  load.detail = name;
  return false;
}

}  // namespace

// load.detail means something different in each case: the installation file's path, its read
// failure, the loader's message, or the export name followed by the library path.
std::string UsbAdapterLoadErrorText(const UsbAdapterLoad& load) {
  switch (load.error) {
    case UsbAdapterLoadError::None:
      return "";
    case UsbAdapterLoadError::NotConfigured:
      return "No USB adapter library is configured: [USB] \"AdapterLibrary\" is missing in " +
             load.detail;
    case UsbAdapterLoadError::InstallationUnreadable:
      return "No USB adapter library is configured: " + load.detail;
    case UsbAdapterLoadError::CannotLoad:
      return "Unable to load the USB adapter library: " + load.detail;
    case UsbAdapterLoadError::MissingExport:
      return "The USB adapter library lacks the export " + load.detail;
  }
  return "";
}

// A relative path is taken below programFolder, and the cache is keyed by that full path. The lock
// is held through the load, so two threads never bind the same library twice. Failed loads are not
// cached, so each call tries again.
UsbAdapterLoad LoadUsbAdapterLibrary(const fs::path& path, const fs::path& programFolder) {
  // Adapters already bound, by library path; their libraries stay loaded.
  static std::mutex mutex;
  static std::map<fs::path, std::shared_ptr<IUsbAdapter>> bound;

  const fs::path full = path.is_absolute() ? path : programFolder / path;
  std::lock_guard lock(mutex);
  UsbAdapterLoad load;
  // A cached adapter is returned shared, with the error left at None.
  if (auto it = bound.find(full); it != bound.end()) {
    load.adapter = it->second;
    return load;
  }
  // On failure the loader leaves its reason in load.detail.
  void* handle = platform::LoadModule(full, &load.detail);
  if (!handle) {
    load.error = UsbAdapterLoadError::CannotLoad;
    return load;
  }
  AdapterExports x;
  if (!Resolve(handle, "AdapterIsConnected", x.isConnected, load) ||
      !Resolve(handle, "AdapterDisconnect", x.disconnect, load) ||
      !Resolve(handle, "AdapterEraseFlash", x.eraseFlash, load) ||
      !Resolve(handle, "AdapterConnect", x.connect, load) ||
      !Resolve(handle, "AdapterGetSerialNumber", x.getSerialNumber, load) ||
      !Resolve(handle, "AdapterGetFirmwareVersion", x.getFirmwareVersion, load) ||
      !Resolve(handle, "AdapterGetDllVersion", x.getDllVersion, load) ||
      !Resolve(handle, "AdapterDownloadHex", x.downloadHex, load) ||
      !Resolve(handle, "AdapterRunTarget", x.runTarget, load) ||
      !Resolve(handle, "AdapterGetErrorText", x.getErrorText, load)) {
    // Example detail: "AdapterRunTarget (/opt/tq/libadapter.so)".
    load.detail += " (" + full.string() + ")";
    platform::ReleaseModule(handle);
    return load;
  }
  load.adapter = std::make_shared<DynamicUsbAdapter>(x);
  // The map keeps the adapter, and so its pointers into the loaded library, for the rest of the
  // process.
  bound.emplace(full, load.adapter);
  return load;
}

UsbAdapterLoad LoadInstalledUsbAdapter(const InstallationSettings& installation,
                                       const fs::path& programFolder) {
  const std::string library = installation.Get("USB", "AdapterLibrary", "");
  // An empty value is split into two cases: a reported read failure gives InstallationUnreadable
  // with that text, and otherwise NotConfigured with the settings file's path.
  if (library.empty()) {
    UsbAdapterLoad load;
    load.detail = installation.ReadFailure();
    load.error = load.detail.empty() ? UsbAdapterLoadError::NotConfigured : UsbAdapterLoadError::InstallationUnreadable;
    if (load.detail.empty()) load.detail = installation.Path().string();
    return load;
  }
  return LoadUsbAdapterLibrary(library, programFolder);
}

}  // namespace tq
