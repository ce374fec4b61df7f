/*
 * Registers each entry of one static table in table order.
 */
#include "shell/platform_plugins.h"

namespace quenvex::shell {

std::span<const PlatformPlugin> platformPlugins() {
  static constexpr PlatformPlugin kPlugins[] = {
      {"application_links", nullptr},
      {"device_information", nullptr},
      {"in_app_web_view", nullptr},
      {"local_notifications", nullptr},
      {"secure_storage", nullptr},
      {"package_information", nullptr},
      {"share_sheet", nullptr},
      {"preferences", nullptr},
      {"sqlite", nullptr},
      {"url_launcher", nullptr},
  };
  // The array is static, so the returned span of its ten entries stays valid.
  return kPlugins;
}

void registerPlatformPlugins(engine::PluginRegistry& registry) {
  for (const auto& plugin : platformPlugins()) {
    // A registrar is asked for every entry, even one whose function is null.
    auto registrar = registry.registrarFor(plugin.name);
    if (plugin.registerWith) plugin.registerWith(registrar);
  }
}

}  // namespace quenvex::shell
