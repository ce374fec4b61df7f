#pragma once
// What the application prepares before its first screen, in this order, each
// step finished before the next: the server directory (asset and cache), the
// developer flags, the expiry notifications with their tap route, the saved
// language.
#include <optional>

#include <QCoroTask>
#include <QString>

namespace quenvex::app {

class AppLocaleController;

QCoro::Task<void> prepareServices(AppLocaleController* localeController);

// Runs prepareServices to its end in a local event loop (the host calls the
// application's entry synchronously, before its own loop runs). Returns the
// failure's text when a step threw, none when all finished.
std::optional<QString> prepareServicesBlocking(AppLocaleController& localeController);

// Started once the root exists and never awaited: the directory from the
// mirrors. Its failures are the directory's to log.
void refreshDirectoryInBackground();

}  // namespace quenvex::app
