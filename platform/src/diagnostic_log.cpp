#include "tq/diagnostic_log.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/daily_file_sink.h>

namespace tq {

struct DailyFileDiagnosticLog::Sink {
  std::shared_ptr<spdlog::logger> logger;
};

DailyFileDiagnosticLog::DailyFileDiagnosticLog(std::filesystem::path programFolder)
    : folder_(std::move(programFolder) / "Logs"), sink_(std::make_unique<Sink>()) {}

DailyFileDiagnosticLog::~DailyFileDiagnosticLog() {
  if (sink_->logger) sink_->logger->flush();
}

void DailyFileDiagnosticLog::Write(const std::string& text) {
  if (!enabled_) return;
  try {
    if (!sink_->logger) {
      std::filesystem::create_directories(folder_);
      // Rotates at midnight; a logger outside spdlog's registry, so two
      // forms in one process never clash over a name.
      auto sink = std::make_shared<spdlog::sinks::daily_file_sink_mt>(BasePath().string(), 0, 0);
      sink_->logger = std::make_shared<spdlog::logger>("diagnostic", std::move(sink));
      sink_->logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %v");
      sink_->logger->flush_on(spdlog::level::info);
    }
    sink_->logger->info("{}", text);
  } catch (const std::exception&) {
    // The diagnostic log never fails a run; a log that cannot be written
    // stays off.
    enabled_ = false;
  }
}

void DailyFileDiagnosticLog::Send(const std::string& text) { Write(text); }
void DailyFileDiagnosticLog::Separator() { Write(std::string(60, '-')); }
void DailyFileDiagnosticLog::ResetSeparator() { Write(std::string(60, '=')); }

}  // namespace tq
