#pragma once
// Deployment values of the core, read in one place. A host hands them to the
// clients as a value; tests build their own.
#include <string>

namespace quenvex::settings {

struct CoreSettings {
  // The API origin's host name, reached on port 443 inside tunnels.
  std::string api_host = "api.quenvex.example";
  // PEM roots trusted for the API origin beside the system's; empty: none.
  std::string extra_ca_file;

  // QUENVEX_API_HOST and QUENVEX_EXTRA_CA_FILE override the defaults when
  // set and not empty.
  static CoreSettings from_environment();
};

}  // namespace quenvex::settings
