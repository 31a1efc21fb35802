#pragma once
// The desktop's URL handlers, reached through xdg-open and xdg-mime run
// with argument lists (never through a shell).
#include <QString>

namespace kolbrand {

enum class LaunchError {
  None,
  NotStarted,      // xdg-open missing or not executable
  Crashed,
  SyntaxError,     // xdg-open exit 1
  FileNotFound,    // 2
  ToolNotFound,    // 3
  ActionFailed,    // 4
  GeneralFailure,  // any other exit code
};

struct LaunchResult {
  LaunchError error = LaunchError::None;
  int code = 0;  // the exit code, or -1 when there is none
};

const char* LaunchErrorText(LaunchError error);

// A default application is registered for mailto: links.
bool MailtoHandlerRegistered();
// Opens `url` with its handler and waits until the handler returns, keeping
// the windows painted meanwhile.
LaunchResult OpenUrlAndWait(const QString& url);
// Opens `url` and returns at once (the browser may run for long).
bool OpenUrlDetached(const QString& url);

}  // namespace kolbrand
