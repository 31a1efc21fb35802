#include "tq/sound_player.h"

#include <canberra.h>

#include <cstdlib>
#include <fstream>

namespace tq {

const char* SoundEventName(ResultSound sound) {
  switch (sound) {
    case ResultSound::Success: return "complete";
    case ResultSound::Failure: return "dialog-error";
  }
  return "dialog-error";
}

namespace {

// Whether any sound output is there to try. Without one, libcanberra's ALSA
// fallback fills standard error with complaints on every sound.
bool SoundOutputPresent() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (std::getenv("PULSE_SERVER")) return true;
  if (const char* run = std::getenv("XDG_RUNTIME_DIR")) {
    const fs::path dir(run);
    if (fs::exists(dir / "pulse" / "native", ec) || fs::exists(dir / "pipewire-0", ec)) return true;
  }
  for (const auto& entry : fs::directory_iterator("/dev/snd", ec))
    if (entry.path().filename().string().starts_with("pcm")) return true;
  return false;
}

}  // namespace

struct CanberraSoundPlayer::Context {
  ca_context* ca = nullptr;
  bool tried = false;
  ~Context() {
    if (ca) ca_context_destroy(ca);
  }
};

CanberraSoundPlayer::CanberraSoundPlayer(std::function<void()> beep)
    : ctx_(std::make_unique<Context>()), beep_(std::move(beep)) {}

CanberraSoundPlayer::~CanberraSoundPlayer() = default;

void CanberraSoundPlayer::Play(ResultSound sound) {
  // The context is made on first use: a run that plays nothing never
  // connects to the sound server.
  if (!ctx_->ca && !ctx_->tried) {
    ctx_->tried = true;
    if (!SoundOutputPresent() || ca_context_create(&ctx_->ca) != CA_SUCCESS) ctx_->ca = nullptr;
  }
  // ca_context_play returns at once; the sound plays on its own.
  const bool played = ctx_->ca && ca_context_play(ctx_->ca, 0, CA_PROP_EVENT_ID,
                                                  SoundEventName(sound), nullptr) == CA_SUCCESS;
  if (!played && beep_) beep_();
}

void FileTraceSoundPlayer::Play(ResultSound sound) {
  std::ofstream(file_, std::ios::app) << SoundEventName(sound) << '\n';
}

std::unique_ptr<ISoundPlayer> MakeSoundPlayer(const std::filesystem::path& traceFile,
                                              std::function<void()> beep) {
  if (!traceFile.empty()) return std::make_unique<FileTraceSoundPlayer>(traceFile);
  return std::make_unique<CanberraSoundPlayer>(std::move(beep));
}

}  // namespace tq
