#pragma once
// The settings the tunnel provider shares with the host (the application
// group's suite): a JSON object in a file named after the suite, which the
// provider writes and the host reads. They are runtime state (the figures of
// the tunnel that runs now), so they live in the session's runtime folder.
#include <filesystem>
#include <optional>
#include <string>

#include <QJsonObject>

namespace quenvex::netext {

// $XDG_RUNTIME_DIR/quenvex/<suite>.json; $XDG_CONFIG_HOME/quenvex/<suite>.json
// when the session has no runtime folder.
std::filesystem::path sharedSettingsFile(const std::string& suite);

// The suite's values; nothing when the file is missing or not a JSON object.
std::optional<QJsonObject> openSharedSettings(const std::filesystem::path& file);

}  // namespace quenvex::netext
