#pragma once
// Activation of the packet-tunnel extension before the tunnel is saved and
// started. On Linux the extension is the tunnel-provider executable, and
// activation is its installation check: present and executable means
// finished, anything else failed. The outcome is reported once, on the main
// thread; the activator keeps itself alive until then.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quenvex::shell {

class SystemExtensionActivator : public std::enable_shared_from_this<SystemExtensionActivator> {
 public:
  // `failed` is true for a failure, with the error's description.
  using Completion = std::function<void(std::optional<std::string> error, bool failed)>;

  static std::shared_ptr<SystemExtensionActivator> create(Completion completion,
                                                          std::filesystem::path providerExecutable);

  void activate(const std::string& extensionIdentifier);
  bool pending() const { return retain_ != nullptr; }

 private:
  SystemExtensionActivator(Completion completion, std::filesystem::path providerExecutable)
      : completion_(std::move(completion)), providerExecutable_(std::move(providerExecutable)) {}

  void check();
  void finished(const std::optional<std::string>& installedVersion);
  void failed(const std::string& error);

  Completion completion_;
  std::filesystem::path providerExecutable_;
  std::shared_ptr<SystemExtensionActivator> retain_;
};

}  // namespace quenvex::shell
