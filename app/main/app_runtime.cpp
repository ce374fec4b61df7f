#include "main/app_runtime.h"

namespace quenvex::app {
namespace {

std::unique_ptr<AppRuntime>& running() {
  static std::unique_ptr<AppRuntime> runtime;
  return runtime;
}

}  // namespace

AppRuntime* AppRuntime::instance() { return running().get(); }

void AppRuntime::start(const QuenvexHostMessenger& host) { running() = std::make_unique<AppRuntime>(host); }

void AppRuntime::stop() { running().reset(); }

}  // namespace quenvex::app
