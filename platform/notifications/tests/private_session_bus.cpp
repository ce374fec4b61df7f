/*
 * Writes a folder holding a services subfolder, with one activation file per given name, and a
 * configuration that listens in that folder. It then starts dbus-daemon in the foreground and
 * takes the address it prints as its first line. Any failing step returns early and leaves
 * address_ empty.
 */
#include "private_session_bus.h"

#include <QDir>
#include <QFile>

namespace quenvex::notifications::test {
namespace {

// Only the test's own <servicedir>: a name nobody owns stays unowned unless
// the test made it activatable.
constexpr const char* kConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <servicedir>%1/services</servicedir>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

PrivateSessionBus::PrivateSessionBus(const QStringList& activatableNames) {
  if (!folder_.isValid()) return;
  if (!QDir(folder_.path()).mkdir(QStringLiteral("services"))) return;
  for (const QString& name : activatableNames) {
    QFile service(folder_.filePath(QStringLiteral("services/%1.service").arg(name)));
    if (!service.open(QIODevice::WriteOnly)) return;
    service.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=/bin/false\n").arg(name).toUtf8());
  }
  const QString configPath = folder_.filePath(QStringLiteral("bus.conf"));
  QFile config(configPath);
  if (!config.open(QIODevice::WriteOnly)) return;
  config.write(QString::fromLatin1(kConfig).arg(folder_.path()).toUtf8());
  config.close();

  daemon_.setProgram(QStringLiteral("dbus-daemon"));
  daemon_.setArguments({QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  daemon_.start();
  // --print-address=1 writes the address to standard output, so the loop waits up to 5 s per read
  // until a full line is there; a timeout leaves the line possibly empty.
  if (!daemon_.waitForStarted(5000)) return;
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
  if (daemon_.state() == QProcess::NotRunning) return;
  // terminate asks the daemon to stop, and kill follows only when it has not ended within 5 s.
  daemon_.terminate();
  if (!daemon_.waitForFinished(5000)) {
    daemon_.kill();
    daemon_.waitForFinished(5000);
  }
}

}  // namespace quenvex::notifications::test
