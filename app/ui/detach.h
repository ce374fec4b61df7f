#pragma once
// Runs a task without waiting for it. A failure cannot escape into the
// event loop: it is caught and logged under `logger`.
#include <QString>
#include <QCoroTask>

namespace quenvex::ui {

void detach(QCoro::Task<void> task, QString logger = QStringLiteral("UI"));

template <typename T>
void detach(QCoro::Task<T> task, QString logger = QStringLiteral("UI")) {
  detach([](QCoro::Task<T> inner) -> QCoro::Task<void> { co_await std::move(inner); }(std::move(task)),
         std::move(logger));
}

}  // namespace quenvex::ui
