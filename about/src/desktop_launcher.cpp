/*
 * Runs the desktop's xdg tools as child processes, never through a shell. One asks whether a
 * default mailto handler is registered, one opens a URL and blocks in a local event loop until the
 * opener exits, and one starts the opener detached. Exit codes of the opener become LaunchError
 * values, and LaunchErrorText turns those into the words used in error messages.
 */
#include "desktop_launcher.h"

#include <QEventLoop>
#include <QProcess>
#include <QStringList>

namespace kolbrand {
namespace {

const QString kOpener = QStringLiteral("xdg-open");
// The xdg-mime query gets ten seconds; if it takes longer it is killed, and that counts as no
// handler.
constexpr int kQueryTimeoutMs = 10000;

// For example, exit code 3 gives ToolNotFound, while 7 or a negative code falls to GeneralFailure.
LaunchError FromExitCode(int code) {
  switch (code) {
    case 0: return LaunchError::None;
    case 1: return LaunchError::SyntaxError;
    case 2: return LaunchError::FileNotFound;
    case 3: return LaunchError::ToolNotFound;
    case 4: return LaunchError::ActionFailed;
    default: return LaunchError::GeneralFailure;
  }
}

}  // namespace

const char* LaunchErrorText(LaunchError error) {
  switch (error) {
    case LaunchError::None: return "Success";
    case LaunchError::NotStarted: return "Mail Opener Not Started";
    case LaunchError::Crashed: return "Mail Opener Crashed";
    case LaunchError::SyntaxError: return "Syntax Error";
    case LaunchError::FileNotFound: return "File Not Found";
    case LaunchError::ToolNotFound: return "Required Tool Not Found";
    case LaunchError::ActionFailed: return "Action Failed";
    case LaunchError::GeneralFailure: return "General Failure";
  }
  // Reached only for a value that matches no enumerator, such as one cast from an integer.
  return "General Failure";
}

bool MailtoHandlerRegistered() {
  QProcess query;
  query.start(QStringLiteral("xdg-mime"),
              {QStringLiteral("query"), QStringLiteral("default"),
               QStringLiteral("x-scheme-handler/mailto")});
  if (!query.waitForFinished(kQueryTimeoutMs)) {
    query.kill();
    query.waitForFinished();
    return false;
  }
  // A handler counts only if the query exited normally with code 0 and printed something other
  // than blanks; empty output means no default is set.
  return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
         !query.readAllStandardOutput().trimmed().isEmpty();
}

LaunchResult OpenUrlAndWait(const QString& url) {
  QProcess opener;
  // The opener's output goes straight to this process's own stdout and stderr, so nothing here has
  // to read it.
  opener.setProcessChannelMode(QProcess::ForwardedChannels);
  QEventLoop loop;
  QObject::connect(&opener, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&opener, &QProcess::errorOccurred, &loop,
                   [&loop](QProcess::ProcessError error) {
                     if (error == QProcess::FailedToStart) loop.quit();
                   });
  opener.start(kOpener, {url});
  // If start already failed, the process is NotRunning and the loop is skipped, since nothing
  // would quit it. ExcludeUserInputEvents keeps windows painting but holds back clicks and keys.
  if (opener.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (opener.error() == QProcess::FailedToStart) return {LaunchError::NotStarted, -1};
  if (opener.exitStatus() != QProcess::NormalExit) return {LaunchError::Crashed, -1};
  // Here the opener exited normally, so its code is both translated and passed on.
  return {FromExitCode(opener.exitCode()), opener.exitCode()};
}

bool OpenUrlDetached(const QString& url) { return QProcess::startDetached(kOpener, {url}); }

}  // namespace kolbrand
