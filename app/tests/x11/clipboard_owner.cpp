// Another program on the X display that holds a text on the clipboard and in
// the selection: `quenvex-test-clipboard-owner TEXT` answers every request;
// with `--silent` it takes both and then never answers (its event loop never
// runs), as a program that hangs. It says "owning" once it holds both, and
// ends when its standard input closes or it is stopped.
#include <cstdio>

#include <QApplication>
#include <QClipboard>
#include <QSocketNotifier>
#include <QUrl>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s TEXT [--silent]\n", argv[0]);
    return 2;
  }
  const QString text = QUrl::fromPercentEncoding(argv[1]);
  const bool silent = argc > 2 && QByteArray(argv[2]) == "--silent";
  QClipboard* clipboard = QApplication::clipboard();
  clipboard->setText(text, QClipboard::Clipboard);
  clipboard->setText(text, QClipboard::Selection);
  if (!clipboard->ownsClipboard() || !clipboard->ownsSelection()) {
    std::fprintf(stderr, "could not take the clipboard and the selection\n");
    return 1;
  }
  std::puts("owning");
  std::fflush(stdout);
  if (silent) {
    while (std::getchar() != EOF) {
    }
    return 0;
  }
  QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    if (std::getchar() == EOF) app.quit();
  });
  return app.exec();
}
