// The AI chat's figures: a 64 KiB answer through the IRC server, and the
// chat store. Exits non-zero when a target is missed.
//
//   quenvex-bench-ai-chat [--irc-dir DIR] [--assets DIR] [--rounds N] [--store-only | --large-store-only]
#include <QCoreApplication>
#include <QTextStream>

#include "chat_store_bench.h"
#include "irc_answer_bench.h"
#include "services/app_settings.h"
#include "services/dev_log.h"

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList args = application.arguments();
  auto option = [&](const QString& name, const QString& fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
  };
  const int rounds = option(QStringLiteral("--rounds"), QStringLiteral("5")).toInt();
  const QString ircDir = option(QStringLiteral("--irc-dir"), {});
  QTextStream out(stdout);
  // The chat client logs every line it reads: not part of the figures.
  quenvex::app::setLogSink([](const quenvex::app::LogRecord&) {});

  if (args.contains(QStringLiteral("--large-store-only"))) return quenvex::bench::runLargeStoreBench(std::max(rounds, 1), out);
  int status = quenvex::bench::runChatStoreBench(std::max(rounds, 1), out);
  status |= quenvex::bench::runLargeStoreBench(std::max(rounds, 1), out);
  if (!args.contains(QStringLiteral("--store-only"))) {
    quenvex::app::AppSettings settings = quenvex::app::AppSettings::fromEnvironment();
    settings.assetsDir = option(QStringLiteral("--assets"), settings.assetsDir);
    quenvex::app::AppSettings::set(settings);
    try {
      status |= quenvex::bench::runIrcAnswerBench(ircDir, std::max(rounds, 1), out);
    } catch (const std::exception& error) {
      out << "IRC answer: " << error.what() << "\n";
      status = 1;
    }
  }
  return status;
}
