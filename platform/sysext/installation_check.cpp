/*
 * Checks that the tunnel provider executable is a regular file with execute permission, and finds
 * out its version by running it with `--version` without blocking. The probe's QProcess is
 * parented to the caller's context. Its finished and errorOccurred handlers share one reporter,
 * which calls the completion at most once and then schedules the process for deletion.
 */
#include "sysext/installation_check.h"

#include <unistd.h>

#include <exception>
#include <memory>

#include <QProcess>

namespace quenvex::sysext {

std::string expectedProviderVersion() { return QUENVEX_PROVIDER_VERSION; }

std::optional<std::string> missingProviderError(const std::filesystem::path& executable) {
  std::error_code error;
  // With the error_code overload, a failed status lookup counts as "not regular" instead of
  // throwing.
  const bool regular = std::filesystem::is_regular_file(executable, error);
  if (!regular || ::access(executable.c_str(), X_OK) != 0) {
    return "tunnel provider not installed: " + executable.string() + " is missing or not executable";
  }
  return std::nullopt;
}

void probeProviderVersion(const std::filesystem::path& executable, QObject* context,
                          std::function<void(InstalledProvider)> done) {
  auto* process = new QProcess(context);
  // The completion is shared by both handlers, so whichever fires first consumes it and later
  // calls find it empty.
  auto finish = std::make_shared<std::function<void(InstalledProvider)>>(std::move(done));
  auto report = [process, finish](InstalledProvider installed) {
    if (!*finish) return;
    // It is moved out and cleared before the call, so a reentrant report does nothing.
    auto once = std::move(*finish);
    *finish = nullptr;
    // deleteLater is used because the report runs inside the process's own signal.
    process->deleteLater();
    try {
      once(std::move(installed));
    } catch (const std::exception& error) {
      // Runs from a Qt slot: nothing may escape into the event loop.
      qWarning("[quenvex] [sysext] the activation's completion failed: %s", error.what());
    }
  };
  QObject::connect(
      process, &QProcess::finished, context, [process, report](int code, QProcess::ExitStatus status) {
        InstalledProvider installed;
        if (status == QProcess::NormalExit && code == 0) {
          // Only the trimmed first line of stdout counts, so "1.4.2\nbuild x" gives "1.4.2"; empty
          // output leaves the version absent.
          const QByteArray firstLine = process->readAllStandardOutput().split('\n').front().trimmed();
          if (!firstLine.isEmpty()) installed.version = firstLine.toStdString();
        }
        report(installed);
      });
  QObject::connect(process, &QProcess::errorOccurred, context, [report](QProcess::ProcessError error) {
    // Other errors are left to the finished handler.
    if (error == QProcess::FailedToStart) report(InstalledProvider{});
  });
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setStandardErrorFile(QProcess::nullDevice());
  // The start comes after both connections, so no signal can be missed.
  process->start(QString::fromStdString(executable.string()), {"--version"});
}

}  // namespace quenvex::sysext
