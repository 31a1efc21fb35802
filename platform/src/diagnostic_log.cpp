/*
 * Writes diagnostic lines to a Torquelle.log that rotates daily, kept in the Logs subfolder of the
 * given folder. The log opens on the first Write. When that folder cannot be made or written, Logs
 * under the fallback folder is tried once, and moved_ is told where the log went or that it is
 * off. After a failure that leaves no place, or after any exception while writing, failed_ turns
 * the log off for good.
 */
#include "tq/diagnostic_log.h"

#include "tq/user_folders.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/daily_file_sink.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tq {

struct DailyFileDiagnosticLog::Sink {
  std::shared_ptr<spdlog::logger> logger;
};

// Both places get a Logs subfolder. A fallback equal to the main folder is cleared, so a refused
// folder is not tried a second time.
DailyFileDiagnosticLog::DailyFileDiagnosticLog(std::filesystem::path folder, std::filesystem::path fallback)
    : folder_(std::move(folder) / "Logs"),
      fallback_(fallback.empty() ? fallback : std::move(fallback) / "Logs"),
      sink_(std::make_unique<Sink>()) {
  if (fallback_ == folder_) fallback_.clear();
}

DailyFileDiagnosticLog::~DailyFileDiagnosticLog() {
  if (sink_->logger) sink_->logger->flush();
}

bool DailyFileDiagnosticLog::Open(const std::filesystem::path& folder, std::string& why) {
  // Owner-only: the log holds every line of the results log.
  std::string error;
  if (!MakeOwnerOnlyFolders(folder, error)) {
    // Keeps only the reason after the last ": "; the warning in Write names the folder itself.
    why = error.substr(error.rfind(": ") + 2);
    return false;
  }
  if (::access(folder.c_str(), W_OK) != 0) {
    why = std::generic_category().message(errno);
    return false;
  }
  try {
    // Rotates at midnight; a logger outside spdlog's registry, so two
    // forms in one process never clash over a name.
    auto sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>((folder / "Torquelle.log").string(), 0, 0);
    sink_->logger = std::make_shared<spdlog::logger>("diagnostic", std::move(sink));
    sink_->logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %v");
    // Write logs at info level, so each line reaches the file as soon as it is written.
    sink_->logger->flush_on(spdlog::level::info);
    return true;
  } catch (const std::exception& e) {
    why = e.what();
    return false;
  }
}

void DailyFileDiagnosticLog::Write(const std::string& text) {
  // A disabled or failed log drops the line without touching the disk.
  if (!enabled_ || failed_) return;
  if (!sink_->logger) {
    std::string why;
    if (!Open(folder_, why)) {
      const std::filesystem::path wanted = folder_;
      std::string ignored;
      const bool moved = !fallback_.empty() && Open(fallback_, ignored);
      if (moved) folder_ = fallback_;
      // The diagnostic log never fails a run; one that cannot be written
      // anywhere stays off.
      failed_ = !moved;
      if (moved_)
        moved_("Warning: cannot write the diagnostic log in " + wanted.string() + ": " + why + "; " +
               (moved ? "it goes to " + folder_.string() + " instead" : "it is off"));
      if (failed_) return;
    }
  }
  try {
    sink_->logger->info("{}", text);
  } catch (const std::exception&) {
    failed_ = true;
  }
}

void DailyFileDiagnosticLog::Send(const std::string& text) { Write(text); }
void DailyFileDiagnosticLog::Separator() { Write(std::string(60, '-')); }
void DailyFileDiagnosticLog::ResetSeparator() { Write(std::string(60, '=')); }

}  // namespace tq
