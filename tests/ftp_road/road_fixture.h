#pragma once
// One FTP flash from the command line: a private delivered folder, the
// loopback instrument with the files an earlier flash left on it, and the
// instrument's waits shortened through the settings.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ftp_instrument_launcher.h"
#include "install_tree.h"
#include "program_runner.h"

namespace tq::test {

// Firmware image of a version: the float32 at bytes 4-7 is all that counts.
std::string BootImageBytes(float version);
// A configuration restore file of a version (text at byte 29 of its header).
std::string ConfigBytes(const std::string& versionText);

// What a run left: its exit code, the results log as the output file holds
// it (without the console's progress dots) and the console itself.
struct RoadResult {
  int exitCode = -1;
  std::string log;
  std::string console;
  std::chrono::milliseconds afterSignal{-1};  // from the stop signal to the exit
};

// How a run is started beyond its arguments.
struct RunExtras {
  int signal = SIGTERM;
  // The stop signal goes out once the instrument's trace holds this text.
  std::string signalOnTrace;
  // Or once this holds for the standard output so far.
  std::function<bool(const std::string& out)> signalWhen;
  // Without root's power over file modes, so a read-only folder is one.
  bool withoutDacOverride = false;
  // $XDG_DATA_HOME of the run; empty: the tree's own "xdg".
  std::filesystem::path dataHome;
  // The run's -o file; empty: the tree's "output.txt", made afresh.
  std::filesystem::path outputFile;
  // Called with the process id while the run goes on, to act on its state.
  std::function<void(pid_t)> whileRunning;
};

// The instrument running a firmware, with a configuration of a version
// (empty: a header without one) and faults switched on.
sim::FtpInstrumentOptions Runs(const std::string& firmware, const std::string& configVersion,
                               std::vector<std::string> faults = {});

class FtpRoadTest : public ::testing::Test {
 protected:
  FtpRoadTest();
  ~FtpRoadTest() override;

  // Starts the instrument; the files named are placed in "bin" and
  // "config" as an earlier flash would have left them.
  void StartInstrument(sim::FtpInstrumentOptions options = {},
                       const std::vector<std::string>& earlierBin = {"BootImage.bin"},
                       const std::vector<std::string>& earlierConfig = {"B8600_Config_Upload.brf"});
  // A per-firmware register library of this version number in the tree:
  // the stand-in converter when one was built for it, else a copy of
  // another one.
  void AddRegisterLibrary(int versionNumber);

  std::filesystem::path WriteImage(float version, const std::string& name = "B8600_flash.bin");
  // Runs the program with the connection options and these; a stop signal
  // after signalAfterMs when it is not negative.
  RoadResult Run(const std::vector<std::string>& args, int signalAfterMs = -1);
  RoadResult Run(const std::vector<std::string>& args, const RunExtras& extras);
  // The same, with a stop signal once signalWhen holds for the standard
  // output so far: the state the signal is meant to interrupt.
  RoadResult Run(const std::vector<std::string>& args, std::function<bool(const std::string& out)> signalWhen);
  // Where a run keeps the instrument's configuration when the flash file's
  // folder takes no file.
  std::filesystem::path FallbackFolder() const { return tree_.Folder() / "xdg" / "Torquelle" / "Configurations"; }
  // The saved copies of the instrument's configuration in a folder.
  static std::vector<std::filesystem::path> SavedCopies(const std::filesystem::path& folder);
  // The working folders the runs left in the temporary folder.
  std::vector<std::filesystem::path> WorkFoldersLeft() const;
  // The temporary folder of the run, where its working folder is made.
  std::filesystem::path TempFolder() const { return tree_.Folder() / "tmp"; }

  // What the instrument serves as its current configuration.
  std::string Served() { return ReadFileBytes(Instrument().Config() / "B8600_Config_Current.brf"); }
  // The run saved the instrument's configuration, unchanged, at the path it
  // logged, in folder, says at its end where it stays, and did not succeed.
  void ExpectKeptCopy(const RoadResult& r, const std::filesystem::path& folder);

  static bool Logged(const RoadResult& r, const std::string& line);
  // The text after the first line that begins with prefix; empty when none.
  static std::string LoggedAfter(const RoadResult& r, const std::string& prefix);
  // The lines appear in this order (others may come between).
  static bool LoggedInOrder(const RoadResult& r, const std::vector<std::string>& lines);
  std::string Trace() const { return instrument_->Trace(); }
  static size_t Count(const std::string& text, const std::string& what);

  sim::FtpInstrument& Instrument() { return *instrument_; }
  InstallTree& Tree() { return tree_; }

 private:
  RoadResult Run(const std::vector<std::string>& args, const RunExtras& extras, int signalAfterMs);

  InstallTree tree_;
  std::unique_ptr<sim::FtpInstrument> instrument_;
};

inline constexpr const char* kKeptLine =
    "*** The instrument's configuration may not have been restored. Its copy stays at:";
inline constexpr const char* kSavedPrefix = "Configuration saved at: ";

// Exit bits of a command-line run.
inline constexpr int kVerifyBit = 1;
inline constexpr int kFlashBit = 2;
inline constexpr int kCommunicationBit = 16;

}  // namespace tq::test
