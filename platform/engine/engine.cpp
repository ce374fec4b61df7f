#include "engine/engine.h"

#include "engine/exported_messenger.h"
#include "engine/host_log.h"

namespace quenvex::engine {

Engine::Engine(AppLibrary library)
    : library_(std::move(library)), exported_(exportMessenger(messenger_)), plugins_(messenger_) {}

Engine::~Engine() {
  if (viewCreated_) library_.interface().shut_down();
}

QWidget* Engine::createView() {
  Q_ASSERT_X(!viewCreated_, "Engine::createView", "one view per engine");
  viewCreated_ = true;
  auto* view = static_cast<QWidget*>(library_.interface().create_root_widget(&exported_));
  if (!view) hostLog("engine", library_.path() + " gave no root widget");
  return view;
}

}  // namespace quenvex::engine
