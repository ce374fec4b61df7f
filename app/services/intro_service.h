#pragma once
// Whether the introduction is shown: once per installed application version
// ("<version>+<build>", e.g. 1.2.0+15), so an update shows it again.
#include <functional>

#include <QCoroTask>
#include <QString>

namespace quenvex::app {

class IntroService {
 public:
  static constexpr const char* kLogger = "IntroService";
  static constexpr const char* kSeenVersionKey = "intro_seen_version";

  using VersionSource = std::function<QString()>;

  // The package's version and build number, joined by "+".
  static QString installedVersion();

  explicit IntroService(VersionSource version = installedVersion) : version_(std::move(version)) {}

  // True unless the introduction was finished for this version; a stored
  // value that is not a text counts as absent.
  QCoro::Task<bool> shouldShowIntro();
  QCoro::Task<void> markIntroSeen();
  QCoro::Task<void> resetIntro();

 private:
  VersionSource version_;
};

}  // namespace quenvex::app
