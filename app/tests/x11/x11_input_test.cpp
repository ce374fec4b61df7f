// Paste into the multi-line fields and held keys on the connect button,
// through a real X server. Offscreen tests see neither Qt's crash on a paste
// with nothing to paste nor X's repeats of a held key. Each case starts an
// Xvfb of its own and the widget in a child program (x11_subject.cpp), so a
// crash there fails the case and not this program, and drives it with
// xdotool through the X test extension.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Start-ups and answers on a loaded machine; a paste from an owner that never
// answers waits out Qt's clipboard timeouts (twice 5 s) first.
constexpr int kStartMs = 60'000;
constexpr int kAnswerMs = 60'000;

// A child program that ends with the case.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // Asked to end first: an X server stopped so removes its lock file.
  ~Child() {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (process.waitForFinished(10'000)) return;
    process.kill();
    process.waitForFinished(10'000);
  }

  void start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
             QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(channels);
    process.start(program, arguments);
  }

  // Its next line of output; nothing, and `why` says so, when it ended first
  // (crashed, or exited) or took too long.
  std::optional<QByteArray> line(int ms, std::string* why) {
    const QDeadlineTimer deadline(ms);
    while (!process.canReadLine()) {
      if (process.state() == QProcess::NotRunning || !process.waitForReadyRead(deadline.remainingTime())) {
        if (process.error() == QProcess::FailedToStart) {
          *why = "it did not start: " + process.errorString().toStdString();
        } else if (process.state() == QProcess::NotRunning) {
          *why = process.exitStatus() == QProcess::CrashExit
                     ? "it crashed (" + process.errorString().toStdString() + ")"
                     : "it exited with " + std::to_string(process.exitCode());
        } else {
          *why = deadline.hasExpired() ? "no answer in time" : process.errorString().toStdString();
        }
        return std::nullopt;
      }
    }
    return process.readLine().trimmed();
  }

  void send(const QByteArray& line) { process.write(line + '\n'); }
  bool running() const { return process.state() == QProcess::Running; }

 private:
  QProcess process;
};

QByteArray encoded(const QString& text) { return QUrl::toPercentEncoding(text); }

class X11Test : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(runtime_.isValid());
    // The display number is the first free one; Xvfb writes it once it
    // takes connections. A held key repeats after 250 ms, 50 times a second:
    // a hold brings many repeats.
    server_.start(
        QStringLiteral("Xvfb"),
        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
         QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("800x600x24"), QStringLiteral("-ardelay"),
         QStringLiteral("250"), QStringLiteral("-arinterval"), QStringLiteral("20")},
        QProcessEnvironment::systemEnvironment(), QProcess::SeparateChannels);
    std::string why;
    const std::optional<QByteArray> display = server_.line(kStartMs, &why);
    ASSERT_TRUE(display && !display->isEmpty()) << "Xvfb did not start: " << why;
    environment_ = QProcessEnvironment::systemEnvironment();
    environment_.insert(QStringLiteral("DISPLAY"), u':' + QString::fromLatin1(*display));
    environment_.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment_.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    environment_.remove(QStringLiteral("WAYLAND_DISPLAY"));
  }

  // Starts the program part showing `mode` and waits until its widget has the focus.
  void startSubject(Child& subject, const QString& mode) {
    subject.start(QStringLiteral(QUENVEX_X11_SUBJECT), {mode}, environment_);
    expectLine(subject, "ready", kStartMs);
  }

  void expectLine(Child& child, const QByteArray& expected, int ms = kAnswerMs) {
    std::string why;
    const std::optional<QByteArray> line = child.line(ms, &why);
    ASSERT_TRUE(line) << "waiting for \"" << expected.toStdString() << "\": " << why;
    EXPECT_EQ(line->toStdString(), expected.toStdString());
  }

  // What follows `verb` on the child's next line.
  std::optional<QByteArray> answer(Child& child, const QByteArray& verb) {
    std::string why;
    const std::optional<QByteArray> line = child.line(kAnswerMs, &why);
    if (!line) {
      ADD_FAILURE() << "waiting for \"" << verb.toStdString() << "\": " << why;
      return std::nullopt;
    }
    if (*line == verb) return QByteArray();
    if (!line->startsWith(verb + ' ')) {
      ADD_FAILURE() << "answered \"" << line->toStdString() << "\" for \"" << verb.toStdString() << "\"";
      return std::nullopt;
    }
    return line->mid(verb.size() + 1);
  }

  // One xdotool command line (its commands chain: "key ctrl+v key F12").
  void xdotool(const QStringList& commands) {
    QProcess xdotool;
    xdotool.setProcessEnvironment(environment_);
    xdotool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xdotool.start(QStringLiteral("xdotool"), commands);
    ASSERT_TRUE(xdotool.waitForFinished(kAnswerMs)) << commands.join(u' ').toStdString();
    ASSERT_EQ(xdotool.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(xdotool.exitCode(), 0) << commands.join(u' ').toStdString();
  }

  QProcessEnvironment environment_;

 private:
  QTemporaryDir runtime_;
  Child server_;
};

// ---- Paste ----

enum class Holder { nobody, anotherProgram, aSilentProgram, theProgram };

// How the paste is asked for: every way, or one of them (an owner that never
// answers costs Qt's own waits at each, so its case takes one way at a time).
enum class Way { every, ctrlV, shiftInsert, middleClick };

struct PasteCase {
  const char* field;
  Holder holder;
  Way way = Way::every;
};

bool takes(const PasteCase& c, Way way) { return c.way == Way::every || c.way == way; }

void PrintTo(const PasteCase& c, std::ostream* out) {
  static const char* const holders[] = {"nobody", "another program", "a silent program", "the program"};
  static const char* const ways[] = {"", ", Ctrl+V", ", Shift+Insert", ", middle click"};
  *out << c.field << " field, clipboard held by " << holders[static_cast<int>(c.holder)] << ways[static_cast<int>(c.way)];
}

class PasteTest : public X11Test, public testing::WithParamInterface<PasteCase> {};

// Ctrl+V, Shift+Insert and a middle click paste the clipboard's or the
// selection's plain text, from another program or from the program itself;
// with nothing there, or an owner that never answers, they put nothing in and
// the program lives. A middle click puts the text where it clicks.
TEST_P(PasteTest, PastesAPlainTextThatIsThereAndNothingElse) {
  const PasteCase& c = GetParam();
  const QString copied = QStringLiteral("héllo\twörld\nzwei");
  Child owner;
  if (c.holder == Holder::anotherProgram || c.holder == Holder::aSilentProgram) {
    QStringList arguments{QString::fromLatin1(encoded(copied))};
    if (c.holder == Holder::aSilentProgram) arguments << QStringLiteral("--silent");
    owner.start(QStringLiteral(QUENVEX_CLIPBOARD_OWNER), arguments, environment_);
    ASSERT_NO_FATAL_FAILURE(expectLine(owner, "owning", kStartMs));
  }
  Child subject;
  ASSERT_NO_FATAL_FAILURE(startSubject(subject, QString::fromLatin1(c.field)));
  if (c.holder == Holder::theProgram) {
    subject.send("copy " + encoded(copied));
    ASSERT_NO_FATAL_FAILURE(expectLine(subject, "copied"));
  }
  const bool pasted = c.holder == Holder::anotherProgram || c.holder == Holder::theProgram;
  const QByteArray expected = pasted ? encoded(copied) : QByteArray();

  for (const auto& [way, keys] : {std::pair{Way::ctrlV, "ctrl+v"}, std::pair{Way::shiftInsert, "shift+Insert"}}) {
    if (!takes(c, way)) continue;
    SCOPED_TRACE(keys);
    subject.send("set ");
    ASSERT_TRUE(answer(subject, "set"));
    ASSERT_NO_FATAL_FAILURE(xdotool(
        {QStringLiteral("key"), QString::fromLatin1(keys), QStringLiteral("key"), QStringLiteral("F12")}));
    EXPECT_EQ(answer(subject, "state"), expected);
  }

  if (!takes(c, Way::middleClick)) {
    EXPECT_TRUE(subject.running());
    return;
  }
  SCOPED_TRACE("middle click at the start of the text");
  subject.send("set " + encoded(QStringLiteral("tail")));
  const std::optional<QByteArray> where = answer(subject, "set");
  ASSERT_TRUE(where);
  const QList<QByteArray> at = where->split(' ');
  ASSERT_EQ(at.size(), 2);
  ASSERT_NO_FATAL_FAILURE(
      xdotool({QStringLiteral("mousemove"), QString::fromLatin1(at[0]), QString::fromLatin1(at[1]),
               QStringLiteral("click"), QStringLiteral("2"), QStringLiteral("key"), QStringLiteral("F12")}));
  EXPECT_EQ(answer(subject, "state"), expected + "tail");
  EXPECT_TRUE(subject.running());
}

std::string pasteCaseName(const testing::TestParamInfo<PasteCase>& info) {
  static const char* const holders[] = {"Nobody", "AnotherProgram", "ASilentProgram", "TheProgram"};
  std::string field = info.param.field;
  field[0] = static_cast<char>(std::toupper(field[0]));
  static const char* const ways[] = {"", "ByCtrlV", "ByShiftInsert", "ByMiddleClick"};
  return field + "FieldWhenClipboardHeldBy" + holders[static_cast<int>(info.param.holder)] +
         ways[static_cast<int>(info.param.way)];
}

// The chat's input and the help page's description: one field type.
INSTANTIATE_TEST_SUITE_P(
    Fields, PasteTest,
    testing::Values(PasteCase{"chat", Holder::nobody}, PasteCase{"chat", Holder::anotherProgram},
                    PasteCase{"chat", Holder::aSilentProgram, Way::ctrlV},
                    PasteCase{"chat", Holder::aSilentProgram, Way::shiftInsert},
                    PasteCase{"chat", Holder::aSilentProgram, Way::middleClick}, PasteCase{"chat", Holder::theProgram},
                    PasteCase{"help", Holder::nobody}, PasteCase{"help", Holder::anotherProgram},
                    PasteCase{"help", Holder::aSilentProgram, Way::ctrlV},
                    PasteCase{"help", Holder::aSilentProgram, Way::shiftInsert},
                    PasteCase{"help", Holder::aSilentProgram, Way::middleClick}),
    pasteCaseName);

// ---- Held keys ----

// X repeats a held key as releases and presses, many of them not marked as
// repeats: the connect button still taps once a physical press.
TEST_F(X11Test, AHeldKeyTapsTheConnectButtonOncePerPress) {
  Child subject;
  ASSERT_NO_FATAL_FAILURE(startSubject(subject, QStringLiteral("connect")));
  const struct {
    const char* key;
    const char* seconds;
    const char* taps;
  } holds[] = {{"space", "2", "taps 1"}, {"Return", "4", "taps 2"}};
  for (const auto& hold : holds) {
    SCOPED_TRACE(hold.key);
    ASSERT_NO_FATAL_FAILURE(
        xdotool({QStringLiteral("keydown"), QString::fromLatin1(hold.key), QStringLiteral("sleep"),
                 QString::fromLatin1(hold.seconds), QStringLiteral("keyup"), QString::fromLatin1(hold.key),
                 QStringLiteral("key"), QStringLiteral("F12")}));
    ASSERT_NO_FATAL_FAILURE(expectLine(subject, hold.taps));
  }
  // Short presses one after another each tap.
  ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), QStringLiteral("space"), QStringLiteral("key"),
                                   QStringLiteral("Return"), QStringLiteral("key"), QStringLiteral("space"),
                                   QStringLiteral("key"), QStringLiteral("F12")}));
  ASSERT_NO_FATAL_FAILURE(expectLine(subject, "taps 5"));
}

struct HoldCase {
  const char* mode;  // of the program part
  const char* key;
  const char* afterHold;
  const char* afterPress;
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.key << " held on " << c.mode; }

class HeldKeyTest : public X11Test, public testing::WithParamInterface<HoldCase> {};

// A held Return, Enter or Space taps a kit button or a password field's eye
// once; a button whose click gives the focus to another taps once, and the
// other takes none of the hold. A press after the hold taps where the focus
// is.
TEST_P(HeldKeyTest, TapsOncePerPress) {
  const HoldCase& c = GetParam();
  Child subject;
  ASSERT_NO_FATAL_FAILURE(startSubject(subject, QString::fromLatin1(c.mode)));
  const QString key = QString::fromLatin1(c.key);
  ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("keydown"), key, QStringLiteral("sleep"), QStringLiteral("2"),
                                   QStringLiteral("keyup"), key, QStringLiteral("key"), QStringLiteral("F12")}));
  ASSERT_NO_FATAL_FAILURE(expectLine(subject, c.afterHold));
  ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("key"), key, QStringLiteral("key"), QStringLiteral("F12")}));
  ASSERT_NO_FATAL_FAILURE(expectLine(subject, c.afterPress));
}

std::string holdCaseName(const testing::TestParamInfo<HoldCase>& info) {
  std::string name = std::string(info.param.mode) + "_" + info.param.key;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    KitTargets, HeldKeyTest,
    testing::Values(HoldCase{"button", "Return", "taps 1", "taps 2"}, HoldCase{"button", "space", "taps 1", "taps 2"},
                    HoldCase{"button", "KP_Enter", "taps 1", "taps 2"}, HoldCase{"eye", "Return", "taps 1", "taps 2"},
                    HoldCase{"eye", "space", "taps 1", "taps 2"}, HoldCase{"buttons", "Return", "taps 1 0", "taps 1 1"},
                    HoldCase{"buttons", "space", "taps 1 0", "taps 1 1"}),
    holdCaseName);

// A release made with Shift held still ends the press: the next press taps.
TEST_F(X11Test, AReleaseWithShiftHeldEndsThePress) {
  for (const char* mode : {"connect", "button"}) {
    SCOPED_TRACE(mode);
    Child subject;
    ASSERT_NO_FATAL_FAILURE(startSubject(subject, QString::fromLatin1(mode)));
    ASSERT_NO_FATAL_FAILURE(xdotool({QStringLiteral("keydown"), QStringLiteral("Return"), QStringLiteral("keydown"),
                                     QStringLiteral("shift"), QStringLiteral("keyup"), QStringLiteral("Return"),
                                     QStringLiteral("keyup"), QStringLiteral("shift"), QStringLiteral("key"),
                                     QStringLiteral("Return"), QStringLiteral("key"), QStringLiteral("F12")}));
    ASSERT_NO_FATAL_FAILURE(expectLine(subject, "taps 2"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
