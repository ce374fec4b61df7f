/*
 * Installs a Qt message handler for the life of the object and restores the previous handler on
 * destruction. The handler collects warnings and info messages into two static lists, which are
 * cleared at construction and read back through contain, all and infos.
 */
#pragma once
// Qt warnings (and information) written while one of these lives, kept for
// the test to read.
#include <algorithm>

#include <QStringList>
#include <QtGlobal>

namespace quenvex::notifications::test {

class CapturedWarnings {
 public:
  CapturedWarnings() {
    lines().clear();
    infoLines().clear();
    // qInstallMessageHandler takes a plain function pointer, so the lambda captures nothing and
    // reaches the lists through static functions.
    previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
      if (type == QtWarningMsg) lines().append(message);
      if (type == QtInfoMsg) infoLines().append(message);
    });
  }
  ~CapturedWarnings() { qInstallMessageHandler(previous_); }
  CapturedWarnings(const CapturedWarnings&) = delete;
  CapturedWarnings& operator=(const CapturedWarnings&) = delete;

  bool contain(const QString& fragment) const {
    return std::any_of(lines().begin(), lines().end(), [&](const QString& line) { return line.contains(fragment); });
  }
  const QStringList& all() const { return lines(); }
  const QStringList& infos() const { return infoLines(); }

 private:
  static QStringList& lines() {
    static QStringList captured;
    return captured;
  }
  static QStringList& infoLines() {
    static QStringList captured;
    return captured;
  }
  QtMessageHandler previous_ = nullptr;
};

}  // namespace quenvex::notifications::test
