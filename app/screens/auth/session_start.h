#pragma once
// What every completed sign-in does before it leaves for the home screen.
#include <QCoroTask>
#include <QString>

namespace quenvex::screens {

// Puts `token` in the application state as the session's, loads the user's
// cached configuration and starts a forced refresh without waiting for it
// (a failure is logged under `logger`).
QCoro::Task<void> beginSession(QString token, QString logger);

}  // namespace quenvex::screens
