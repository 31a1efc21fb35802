#pragma once
// The USB debug adapter's flash-utility library, loaded at run time by export
// name from the file that Installation.ini [USB] "AdapterLibrary" names.
// The interface holds exactly the calls the USB road makes; statuses below 0
// are failures whose text the library gives through ErrorText. The texts the
// library gives (serial number, version, error text) are taken at most a
// few hundred characters long and without control characters.
#include <filesystem>
#include <memory>
#include <string>

#include "tq/export.h"

namespace tq {

class InstallationSettings;

// The library's exports, in the order the road calls them.
extern "C" {
using AdapterIsConnectedFn = int TQ_CALL();
using AdapterDisconnectFn = int TQ_CALL();
using AdapterEraseFlashFn = int TQ_CALL(const char* target, int mode, int protocolFlag);
using AdapterConnectFn = int TQ_CALL(const char* target, int protocolFlag, int, int);
using AdapterGetSerialNumberFn = int TQ_CALL(int index, const char** serialNumber);
using AdapterGetFirmwareVersionFn = int TQ_CALL();
using AdapterGetDllVersionFn = int TQ_CALL(const char** version);
using AdapterDownloadHexFn = int TQ_CALL(const char* path, int, int ravixFlag, int, int part,
                                         int protocolFlag);
using AdapterRunTargetFn = int TQ_CALL();
using AdapterGetErrorTextFn = const char* TQ_CALL(int status);
}

class IUsbAdapter {
 public:
  virtual ~IUsbAdapter() = default;
  virtual int IsConnected() = 0;
  virtual int Disconnect() = 0;
  virtual int EraseFlash(const std::string& target, int mode, int protocolFlag) = 0;
  virtual int Connect(const std::string& target, int protocolFlag, int a, int b) = 0;
  virtual int GetSerialNumber(int index, std::string& serialNumber) = 0;
  virtual int GetFirmwareVersion() = 0;
  virtual int GetDllVersion(std::string& version) = 0;
  virtual int DownloadHex(const std::string& path, int a, int ravixFlag, int b, int part,
                          int protocolFlag) = 0;
  virtual int RunTarget() = 0;
  virtual std::string ErrorText(int status) = 0;
};

enum class UsbAdapterLoadError { None, NotConfigured, InstallationUnreadable, CannotLoad, MissingExport };

struct UsbAdapterLoad {
  std::shared_ptr<IUsbAdapter> adapter;  // null on failure
  UsbAdapterLoadError error = UsbAdapterLoadError::None;
  std::string detail;  // the library path, the loader's message, the missing export
};

// One text per load error, completed by its detail.
std::string UsbAdapterLoadErrorText(const UsbAdapterLoad& load);

// Loads the library at `path` (relative paths are taken from the program's
// folder, so no search path can swap in another library). A library once
// loaded stays loaded for the life of the process, as a load-time link
// would, so the adapter's connection state carries over between runs.
UsbAdapterLoad LoadUsbAdapterLibrary(const std::filesystem::path& path,
                                     const std::filesystem::path& programFolder);

// The library named by the installation; NotConfigured when the setting is
// missing or empty, InstallationUnreadable when the file cannot be read.
UsbAdapterLoad LoadInstalledUsbAdapter(const InstallationSettings& installation,
                                       const std::filesystem::path& programFolder);

}  // namespace tq
