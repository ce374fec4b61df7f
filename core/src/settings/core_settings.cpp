/*
 * Builds CoreSettings from the defaults, then lets two environment variables replace them.
 */
#include "settings/core_settings.h"

#include <cstdlib>

namespace quenvex::settings {
namespace {

void override_from(const char* name, std::string& value) {
  const char* set = std::getenv(name);
  // An empty variable counts as unset and keeps the default.
  if (set && *set) value = set;
}

}  // namespace

CoreSettings CoreSettings::from_environment() {
  CoreSettings s;
  override_from("QUENVEX_API_HOST", s.api_host);
  override_from("QUENVEX_EXTRA_CA_FILE", s.extra_ca_file);
  return s;
}

}  // namespace quenvex::settings
