// The help page and the devices, about and notification sheets through the
// real services on the fake host: validation before anything is sent, the
// service's refusals as the sheets show them, the desktop's failures to open
// an address, and the unlink with the VPN it turns off.
#include <gtest/gtest.h>

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "auth_test_support.h"
#include "lines_in_view.h"
#include "lock_test_support.h"
#include "screens/account/about_sheet.h"
#include "screens/account/devices_sheet.h"
#include "screens/account/help_support_page.h"
#include "screens/account/multiline_field.h"
#include "screens/account/notification_settings_sheet.h"
#include "screens/account/settings_parts.h"
#include "securestore/secure_storage.h"
#include "services/app_state.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/overlays.h"
#include "ui/text_field.h"

namespace quenvex::screens::test {
namespace {

using namespace std::chrono_literals;

// Its SHA-256 in hex is this device's id in devicesAnswer; the unlink tests store it as
// "device_secret_v2" so the sheet can match it.
const QString kSecret = QStringLiteral("device.secret");

class SettingsSheetsTest : public AuthScreenTest {
 protected:
  // Each test starts signed in with a token from sessionToken, so the help page's account line and
  // the services find a session; tests that need none reset it.
  void SetUp() override {
    AuthScreenTest::SetUp();
    app::AppState::instance().authToken = sessionToken(4102444800, QStringLiteral("anna@example.com"));
  }

  // A sheet needs a page to rise over: a blank one is pushed first, the sheet is shown on it, and
  // 400 ms of the manual clock run so its timers have fired before the test looks.
  void openSheet(QWidget* sheet) {
    auto* page = new QWidget;
    open(page);
    ui::detach(ui::showSheet(page, sheet));
    advance(400ms);
  }

  // With includeThis, the first entry has kSecret's hash as its id, linked_at 0 and agent "x"; the
  // "other" entry is always added. Unlinks left is 3 minus used, so used 3 gives 0 left.
  QString devicesAnswer(int used, bool includeThis) {
    const QString thisId =
        QString::fromLatin1(QCryptographicHash::hash(kSecret.toUtf8(), QCryptographicHash::Sha256).toHex());
    QJsonArray devices;
    if (includeThis) devices.append(QJsonObject{{"device_id", thisId}, {"linked_at", 0}, {"user_agent", "x"}});
    devices.append(QJsonObject{{"device_id", "other"}, {"linked_at", 1709800000}, {"user_agent", ""}});
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"devices", devices},
                                                       {"unlink_limit", 3},
                                                       {"unlinks_used_this_month", used}})
                                 .toJson(QJsonDocument::Compact));
  }
};

// ---- Help page ----

TEST_F(SettingsSheetsTest, HelpPageValidatesBothFieldsBeforeSending) {
  // An empty optional means the field accepts the text.
  struct Case {
    const char* name;
    QString description;
    QString email;
    std::optional<QString> descriptionError;
    std::optional<QString> emailError;
  };
  // Exactly the limit: "4000 passes" takes it as it is, and the 4001 case adds one "b" inside
  // spaces that trimming drops.
  const QString longest(HelpSupportPage::kDescriptionLimit, QLatin1Char('a'));
  const QString address = QStringLiteral("anna@example.org");
  // Address length counts after trimming: 243 letters plus the 12 of "@example.org" make 255 and
  // fail, while 242 plus 12 make 254 and pass even with a space on each side.
  const std::vector<Case> cases{
      {"spaces only", QStringLiteral("   "), address, QStringLiteral("Enter a description of the issue."), {}},
      {"4001 after trimming", QStringLiteral("  ") + longest + QStringLiteral("b "), address,
       QStringLiteral("Keep the description under 4,000 characters."), {}},
      {"4000 passes", longest, address, {}, {}},
      {"no address", QStringLiteral("help"), QStringLiteral("  "), {},
       QStringLiteral("Enter an alternative reply email address.")},
      {"space inside", QStringLiteral("help"), QStringLiteral("anna @example.org"), {},
       QStringLiteral("Enter a valid email")},
      {"no at sign", QStringLiteral("help"), QStringLiteral("anna.example.org"), {},
       QStringLiteral("Enter a valid email")},
      {"255 long", QStringLiteral("help"), QString(243, QLatin1Char('a')) + QStringLiteral("@example.org"), {},
       QStringLiteral("Enter a valid email")},
      // White space of other scripts counts as white space.
      {"ideographic space inside", QStringLiteral("help"), QStringLiteral("anna\u3000x@example.org"), {},
       QStringLiteral("Enter a valid email")},
      {"no-break space inside", QStringLiteral("help"), QStringLiteral("anna\u00A0x@example.org"), {},
       QStringLiteral("Enter a valid email")},
      {"byte-order mark inside", QStringLiteral("help"), QStringLiteral("anna\uFEFFx@example.org"), {},
       QStringLiteral("Enter a valid email")},
      {"byte-order mark and ideographic space only", QStringLiteral("\uFEFF\u3000"), QStringLiteral("\uFEFF "),
       QStringLiteral("Enter a description of the issue."), QStringLiteral("Enter an alternative reply email address.")},
      {"byte-order mark and ideographic space around", QStringLiteral("help"),
       QStringLiteral("\uFEFF\u3000anna@example.org\u3000\uFEFF"), {}, {}},
      {"254 long, spaces around", QStringLiteral("help"),
       QStringLiteral(" ") + QString(242, QLatin1Char('a')) + QStringLiteral("@example.org "), {}, {}},
  };
  auto* page = new HelpSupportPage;
  open(page);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Both validators are static and take the page, so every case is checked without typing into
    // the fields.
    EXPECT_EQ(HelpSupportPage::descriptionError(page, row.description), row.descriptionError);
    EXPECT_EQ(HelpSupportPage::emailError(page, row.email), row.emailError);
  }
  // The fields are still empty, so the click fails validation: no support request leaves and the
  // description field shows its required message.
  click(shown(QStringLiteral("help_support_send")));
  EXPECT_EQ(requestsTo("/api/v1/support"), 0);
  EXPECT_EQ(find<MultilineField>(QStringLiteral("help_support_description"))->errorText(),
            QStringLiteral("Enter a description of the issue."));
}

TEST_F(SettingsSheetsTest, HelpPageSendsTrimmedTextsAndShowsTheOutcome) {
  std::vector<QByteArray> bodies;
  // Every HTTP request reaches the host as "httpRequest" on the VPN channel. This handler keeps
  // each body, answers the first with 200 and answers later ones with a 400 carrying an error
  // code.
  host.answerWith(app::kVpnChannel, "httpRequest", [&bodies](const engine::EncodableValue& arguments) {
    const auto& map = std::get<engine::EncodableMap>(arguments);
    const auto& bytes = std::get<engine::ByteList>(map.at(engine::EncodableValue("body")));
    bodies.emplace_back(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (bodies.size() == 1) return engine::MethodResponse{engine::MethodSuccess{app::test::envelope(200, "{}")}};
    return engine::MethodResponse{
        engine::MethodSuccess{app::test::envelope(400, R"({"error":"description_too_long"})")}};
  });
  open(new HelpSupportPage);
  auto* description = find<MultilineField>(QStringLiteral("help_support_description"));
  auto* email = find<ui::TextField>(QStringLiteral("help_support_email"));
  description->setText(QStringLiteral("  The tunnel drops.\n"));
  email->setText(QStringLiteral(" \uFEFFanna@example.org\u3000"));
  click(shown(QStringLiteral("help_support_send")));
  ASSERT_EQ(bodies.size(), 1u);
  // Trimming took the spaces and newline from the description, and the byte-order mark and
  // ideographic space from the address.
  EXPECT_EQ(bodies[0], QByteArray(R"({"description":"The tunnel drops.","alternative_email":"anna@example.org"})"));
  EXPECT_NE(shown(QStringLiteral("help_support_sent")), nullptr);
  // A success clears both fields and any address error, so the next send starts empty.
  EXPECT_TRUE(description->text().isEmpty());
  EXPECT_TRUE(email->text().isEmpty());
  EXPECT_FALSE(email->errorText());

  // Sent again empty: both "required" messages, nothing sent.
  click(shown(QStringLiteral("help_support_send")));
  EXPECT_EQ(bodies.size(), 1u);
  // Both fields report an error at once, not only the first one checked.
  EXPECT_TRUE(description->errorText() && email->errorText());

  // A refusal: the service's sentence in the red banner, texts kept.
  description->setText(QStringLiteral("More"));
  email->setText(QStringLiteral("anna@example.org"));
  click(shown(QStringLiteral("help_support_send")));
  ASSERT_EQ(bodies.size(), 2u);
  auto* error = shown<settings::Banner>(QStringLiteral("help_support_error"));
  ASSERT_NE(error, nullptr);
  // The error code "description_too_long" in the 400 body comes out as the page's own sentence,
  // the same one the validator gives.
  EXPECT_EQ(error->message(), QStringLiteral("Keep the description under 4,000 characters."));
  EXPECT_EQ(shown(QStringLiteral("help_support_sent")), nullptr);
  EXPECT_EQ(description->text(), QStringLiteral("More"));
}

TEST_F(SettingsSheetsTest, HelpPageWithoutSessionOrTransportShowsItsSentences) {
  // Without a token the page refuses before sending and keeps the typed text.
  app::AppState::instance().authToken.reset();
  open(new HelpSupportPage);
  find<MultilineField>(QStringLiteral("help_support_description"))->setText(QStringLiteral("help"));
  find<ui::TextField>(QStringLiteral("help_support_email"))->setText(QStringLiteral("anna@example.org"));
  click(shown(QStringLiteral("help_support_send")));
  EXPECT_EQ(shown<settings::Banner>(QStringLiteral("help_support_error"))->message(),
            QStringLiteral("Please sign in first."));
  EXPECT_EQ(find<MultilineField>(QStringLiteral("help_support_description"))->text(), QStringLiteral("help"));

  // With a session back, the failed transport gives a different sentence, so the two refusals are
  // told apart.
  app::AppState::instance().authToken = sessionToken(4102444800);
  failTransport("/api/v1/support");
  click(shown(QStringLiteral("help_support_send")));
  EXPECT_EQ(shown<settings::Banner>(QStringLiteral("help_support_error"))->message(),
            QStringLiteral("Failed to send your support request."));
}

// The description field shows 7 to 10 lines and grows with its text in
// between, as tall as the lines in view wherever the text is scrolled. A
// line drawn in a fallback font (Chinese, Arabic, Persian) is taller than one
// in the field's own; emoji are not here (no emoji font is installed). A
// text of up to ten lines is in view whole, a wrapped line counts a row per
// line; past ten the field scrolls and shows 7 to 10 whole lines, none cut,
// at every position, and it shrinks again when lines go.
TEST_F(SettingsSheetsTest, HelpDescriptionHoldsItsLinesUpToTenAsTallAsTheyAreDrawn) {
  open(new HelpSupportPage);
  auto* field = find<MultilineField>(QStringLiteral("help_support_description"));
  QPlainTextEdit* input = field->input();
  QScrollBar* scroll = input->verticalScrollBar();
  // One line of the field's own font; the field's floor of seven lines pads short texts with this
  // height.
  const double base = QFontMetricsF(input->font()).lineSpacing();
  const auto lines = [](int count, const QString& line) {
    QStringList all;
    for (int i = 0; i < count; ++i) all << line;
    return all.join(QLatin1Char('\n'));
  };
  const QString latin = QStringLiteral("The tunnel drops.");
  const QString chinese = QStringLiteral("隧道每天晚上都会断开。");
  const QString arabic = QStringLiteral("ينقطع الاتصال كل ليلة.");
  const QString persian = QStringLiteral("اتصال هر شب قطع می‌شود.");
  const QString emoji = QStringLiteral("The tunnel drops \U0001F62D\U0001F525");
  // The field's own rows, as it lays them out and draws them.
  struct Rows {
    int count = 0;
    double height = 0;
    double tallest = 0;
  };
  // Sums the height of every laid-out line in every block, so a wrapped block counts each of its
  // rows and a fallback-font line counts at its own height.
  const auto rowsOf = [&] {
    Rows rows;
    QTextDocument* document = input->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
      document->documentLayout()->blockBoundingRect(block);  // laid out, if it is not yet
      for (int i = 0; i < block.layout()->lineCount(); ++i, ++rows.count) {
        const double height = block.layout()->lineAt(i).height();
        rows.height += height;
        rows.tallest = std::max(rows.tallest, height);
      }
    }
    return rows;
  };
  const auto expectSevenToTen = [&](const char* where) {
    const ShownLines shown = shownLines(input);
    EXPECT_GE(shown.whole, 7) << where;
    EXPECT_LE(shown.whole, 10) << where;
    EXPECT_EQ(shown.cut, 0) << where << ": no line cut";
  };
  // Up to ten rows all in view, in a field seven lines high at the fewest;
  // past ten, 7 to 10 whole lines at the text's end and wherever scrolled.
  const auto expectHeld = [&](const Rows& rows) {
    if (rows.count <= 10) {
      const ShownLines shown = shownLines(input);
      EXPECT_EQ(shown.whole, rows.count) << "every line in view";
      EXPECT_EQ(shown.cut, 0);
      EXPECT_EQ(scroll->maximum(), 0) << "nothing to scroll";
      // Three Latin rows of height h give 3h plus four base lines; the viewport may sit up to two
      // pixels above the rounded-up value.
      const double expected = rows.height + std::max(0, 7 - rows.count) * base;
      EXPECT_GE(input->viewport()->height(), std::floor(expected)) << "seven lines high at least";
      EXPECT_LE(input->viewport()->height(), std::ceil(expected) + 2) << "and no higher than the lines";
      return;
    }
    EXPECT_GT(scroll->maximum(), 0) << "scrolls past ten lines";
    // The end, every scroll value, then the start: a height fitted at only one position could cut
    // lines at another.
    input->moveCursor(QTextCursor::End);
    advance(10ms);
    expectSevenToTen("at the end");
    // Every value up to the maximum is visited, with a millisecond at each for the field to
    // settle.
    for (int value = 0; value <= scroll->maximum(); ++value) {
      scroll->setValue(value);
      advance(1ms);
      expectSevenToTen(qPrintable(QStringLiteral("scrolled to line %1").arg(value)));
    }
    input->moveCursor(QTextCursor::Start);
    advance(10ms);
    expectSevenToTen("at the start");
  };
  struct Case {
    const char* name;
    QString text;
    int rows;     // laid out, or -1 for more than ten
    bool taller;  // some of its lines are taller than the field's font's
  };
  // "empty" still lays out one row; "eight lines with emoji" is not taller, with no emoji font;
  // "three lines again" follows long texts, so the field must shrink.
  const std::vector<Case> cases{
      {"empty", QString(), 1, false},
      {"three lines", lines(3, latin), 3, false},
      {"eight lines", lines(8, latin), 8, false},
      {"ten lines", lines(10, latin), 10, false},
      {"twelve lines", lines(12, latin), -1, false},
      {"one wrapped line", QStringLiteral("The tunnel drops at night. ").repeated(40), -1, false},
      {"eight lines in Chinese", lines(8, chinese), 8, true},
      {"eight lines in Arabic", lines(8, arabic), 8, true},
      {"ten lines in Chinese", lines(10, chinese), 10, true},
      {"eight lines with emoji", lines(8, emoji), 8, false},
      {"ten Latin lines, then fifteen Persian", lines(10, latin) + QLatin1Char('\n') + lines(15, persian), -1,
       true},
      {"tall lines first, then short ones",
       QStringList{lines(3, emoji), lines(4, chinese), lines(4, arabic), lines(14, latin)}.join(
           QLatin1Char('\n')),
       -1, true},
      {"Persian in between",
       QStringList{lines(6, latin), lines(9, persian), lines(6, latin)}.join(QLatin1Char('\n')), -1, true},
      {"three lines again", lines(3, latin), 3, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Each case replaces the previous text, so the field has to grow and shrink from one case to
    // the next.
    field->setText(row.text);
    advance(10ms);
    const Rows rows = rowsOf();
    if (row.rows < 0) {
      // Cases marked -1 only need to pass ten rows; their exact count depends on wrapping and
      // fonts.
      EXPECT_GT(rows.count, 10);
    } else {
      EXPECT_EQ(rows.count, row.rows);
    }
    if (row.taller) {
      // If the fallback font drew no taller, the case would check nothing beyond a Latin one, so
      // the test stops here.
      ASSERT_GT(rows.tallest, base + 1) << "drawn in a taller font";
    }
    expectHeld(rows);
  }

  // A narrower window wraps the same line into more rows: the field follows.
  field->setText(QStringLiteral("The tunnel drops at night. ").repeated(14));
  advance(10ms);
  const Rows wide = rowsOf();
  expectHeld(wide);
  window->resize(400, window->height());
  advance(10ms);
  const Rows narrow = rowsOf();
  EXPECT_GT(narrow.count, wide.count);
  // With both counts under seven, the field would stay at its floor height and its growth would go
  // unchecked.
  EXPECT_GT(std::min(narrow.count, 10), 7) << "more than the fewest lines shown, so the field grows";
  expectHeld(narrow);
}

// The texts the pages cap at two lines end the second in an ellipsis: the
// help page's account line and a device's name.
TEST_F(SettingsSheetsTest, AccountLineAndDeviceNameStopAtTwoLinesWithAnEllipsis) {
  // At 400 wide, a 120-letter address can't fit in two lines, so the account line has to cut it.
  window->resize(400, 720);
  const QString address = QString(120, QLatin1Char('m')) + QStringLiteral("@example.org");
  app::AppState::instance().authToken = sessionToken(4102444800, address);
  open(new HelpSupportPage);
  const QString oneLine = QStringLiteral("Signed in as");
  auto* line = shown<ui::Text>(QStringLiteral("help_support_account_line"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text(), oneLine + QLatin1Char(' ') + address);
  EXPECT_TRUE(line->shownText().endsWith(QChar(0x2026))) << line->shownText().toStdString();
  // Exactly two lines high: twice one line of size-13 text at the window's width.
  EXPECT_EQ(line->height(), 2 * ui::Text(oneLine, {.size = 13}).heightForWidth(400));

  // A 20-letter word and then a 120-letter one, as the agent's model part, make a device name too
  // long for two rows at this width.
  const QString model = QString(20, QLatin1Char('m')) + QStringLiteral(" ") + QString(120, QLatin1Char('m'));
  const QJsonArray devices{QJsonObject{{"device_id", "other"},
                                       {"linked_at", 0},
                                       {"user_agent", QStringLiteral("Quenvex/1.0 (macOS/14.5; Apple/%1)").arg(model)}}};
  script("/api/v1/devices", 200,
         QJsonDocument(QJsonObject{{"devices", devices}, {"unlink_limit", 3}, {"unlinks_used_this_month", 0}})
             .toJson(QJsonDocument::Compact)
             .toStdString());
  openSheet(new DevicesSheet);
  auto* title = shown<ui::Text>(QStringLiteral("device_row_title"));
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->shownText().endsWith(QChar(0x2026))) << title->shownText().toStdString();
  // The title's font is size 14, weight 500, and the row ends up two of its lines high.
  EXPECT_EQ(title->height(), 2 * ui::Text(QStringLiteral("A"), {.size = 14, .weight = 500}).heightForWidth(400));
}

// ---- About sheet ----

class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  // The slot is registered by name as a URL handler below, so the moc must know it; hence Q_OBJECT
  // and the .moc include at the end of the file.
  void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(SettingsSheetsTest, AboutSheetOpensThroughTheDesktopOrSaysWhyNot) {
  // The version, then the build in parentheses.
  EXPECT_EQ(AboutSheet::versionText(QStringLiteral("1.4.2"), QStringLiteral("57")), QStringLiteral("1.4.2 (57)"));
  // Spaces become %20 and the ampersand %26, so it can't start a second query item.
  EXPECT_EQ(AboutSheet::supportMailto(QStringLiteral("help@quenvex.example"), QStringLiteral("Quenvex support & more"))
                .toString(QUrl::FullyEncoded),
            QStringLiteral("mailto:help@quenvex.example?subject=Quenvex%20support%20%26%20more"));

  openSheet(new AboutSheet);
  // Offscreen, the desktop opens nothing: each row says so and the sheet stays.
  const std::vector<std::pair<const char*, QString>> failures{
      {"about_customer_service", QStringLiteral("No email app is available.")},
      {"about_privacy", QStringLiteral("Unable to open privacy policy.")},
      {"about_terms", QStringLiteral("Unable to open terms of use.")},
  };
  // 4.1 s of the manual clock pass after each click. That is enough for the snack bar to be gone,
  // as the later version click shows no text.
  for (const auto& [key, text] : failures) {
    SCOPED_TRACE(key);
    click(shown(QString::fromLatin1(key)));
    EXPECT_EQ(snackBars->currentText(), text);
    advance(4100ms);
  }
  EXPECT_NE(shown(QStringLiteral("about_sheet")), nullptr);
  // The version row is no link.
  click(shown(QStringLiteral("about_version")));
  EXPECT_FALSE(snackBars->currentText());

  UrlRecorder recorder;
  // With handlers for both schemes, the desktop hands these URLs to the recorder and the rows
  // report no failure.
  QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "open");
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
  click(shown(QStringLiteral("about_customer_service")));
  click(shown(QStringLiteral("about_terms")));
  // Handlers are removed before the ASSERT, so a failure there can't leave them registered for
  // later tests.
  QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  ASSERT_EQ(recorder.opened.size(), 2u);
  EXPECT_EQ(recorder.opened[0].scheme(), QStringLiteral("mailto"));
  // The sheet's own subject, percent-encoded, not the one given to supportMailto above.
  EXPECT_EQ(recorder.opened[0].query(QUrl::FullyEncoded), QStringLiteral("subject=Quenvex%20support"));
  EXPECT_EQ(recorder.opened[1].path(), QStringLiteral("/terms.html"));
  EXPECT_FALSE(snackBars->currentText());
}

// ---- Devices sheet ----

TEST_F(SettingsSheetsTest, DevicesSheetShowsTheListAndRecognisesThisDevice) {
  // Three of three unlinks used: 0 left, and the unlink button is disabled.
  script("/api/v1/devices", 200, devicesAnswer(3, true).toStdString());
  openSheet(new DevicesSheet);
  auto* sheet = shown<DevicesSheet>(QStringLiteral("devices_sheet"));
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(textOf(QStringLiteral("devices_subtitle")), QStringLiteral("2 of 2 devices used"));
  EXPECT_EQ(textOf(QStringLiteral("devices_unlinks_left")), QStringLiteral("0 unlinks left this month"));
  EXPECT_FALSE(shown(QStringLiteral("devices_unlink_button"))->isEnabled());
  EXPECT_FALSE(sheet->isUnlinked());
  EXPECT_FALSE(app::AppState::instance().currentDeviceUnlinked());
  const auto rows = window->findChildren<QWidget*>(QStringLiteral("device_row"));
  ASSERT_EQ(rows.size(), 2);
  // No link time: no "Linked" line; an unknown agent: "Unknown Device".
  const auto texts = [](QWidget* row) {
    QStringList out;
    for (auto* text : row->findChildren<ui::Text*>()) out << text->text();
    return out;
  };
  // rows[0] is this device: agent "x", linked_at 0.
  EXPECT_EQ(texts(rows[0]), QStringList{QStringLiteral("Unknown Device")});
  EXPECT_EQ(texts(rows[1]).size(), 2);
  EXPECT_TRUE(texts(rows[1])[1].startsWith(QStringLiteral("Linked 2024-03-0")));

  // Listed without this device: unlinked, app-wide, with no unlink request.
  ui::closeOverlay(sheet);
  advance(400ms);
  // The answer leaves out this device's hash, which the sheet takes as an unlink already made.
  script("/api/v1/devices", 200, devicesAnswer(0, false).toStdString());
  openSheet(new DevicesSheet);
  EXPECT_NE(shown(QStringLiteral("devices_unlinked")), nullptr);
  EXPECT_EQ(shown(QStringLiteral("devices_unlink_button")), nullptr);
  EXPECT_TRUE(app::AppState::instance().currentDeviceUnlinked());
  EXPECT_EQ(requestsTo("/api/v1/devices/unlink"), 0);
}

TEST_F(SettingsSheetsTest, DevicesSheetWithoutSecretNeitherMarksNorUnmarks) {
  // With no secret the sheet can't know its own id, so a list without it doesn't mark the device
  // unlinked, and the button stays.
  app::AppState::instance().deviceSecret.reset();
  script("/api/v1/devices", 200, devicesAnswer(0, false).toStdString());
  openSheet(new DevicesSheet);
  EXPECT_FALSE(app::AppState::instance().currentDeviceUnlinked());
  EXPECT_NE(shown(QStringLiteral("devices_unlink_button")), nullptr);
}

TEST_F(SettingsSheetsTest, DevicesSheetLoadFailuresAndEmptyList) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    QString shown;
  };
  // A JSON "error" text is shown as given; a body that isn't JSON gets the generic sentence.
  const std::vector<Case> cases{
      {"server text", 500, R"({"error":"Maintenance."})", QStringLiteral("Maintenance.")},
      {"no text", 502, "<html>", QStringLiteral("Something went wrong.")},
      {"transport", 0, "", QStringLiteral("Failed to load devices.")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Status 0 selects a transport failure instead of a scripted answer.
    if (row.status == 0) {
      // Failures are queued for the first try and for the client's retries, so none of them
      // reaches an answer.
      for (int attempt = 0; attempt < 4; ++attempt) failTransport("/api/v1/devices");
    } else {
      script("/api/v1/devices", row.status, row.body);
    }
    auto* sheet = new DevicesSheet;
    openSheet(sheet);
    advance(5s);  // the API client's retries
    EXPECT_EQ(sheet->loadError(), row.shown);
    EXPECT_EQ(shown(QStringLiteral("devices_card")), nullptr);
    ui::closeOverlay(sheet);
    advance(400ms);
  }
  // An answer with only an empty list, and no limit or count, shows neither the card nor the
  // button.
  script("/api/v1/devices", 200, R"({"devices":[]})");
  openSheet(new DevicesSheet);
  EXPECT_EQ(shown(QStringLiteral("devices_unlink_button")), nullptr);
  EXPECT_EQ(shown(QStringLiteral("devices_card")), nullptr);
}

TEST_F(SettingsSheetsTest, UnlinkTurnsTheVpnOffAndShowsTheServiceRefusals) {
  // The secret goes into an in-memory store set as the default instance, so the sheet reads it
  // there.
  auto storage = std::make_shared<securestore::InMemorySecureStorage>();
  QCoro::waitFor(storage->write(QStringLiteral("device_secret_v2"), kSecret));
  securestore::SecureStorage::setDefaultInstance(storage);
  struct Case {
    const char* name;
    int status;
    QString vpnState;
    std::optional<QString> error;  // none: unlinked
    int toggles;
  };
  // Only a success while connected toggles the VPN, once; a success while disconnected leaves it
  // alone, and refusals change nothing.
  const std::vector<Case> cases{
      {"connected", 200, QStringLiteral("connected"), {}, 1},
      {"disconnected", 200, QStringLiteral("disconnected"), {}, 0},
      {"month used up", 429, QStringLiteral("connected"),
       QStringLiteral("You've reached the device-unlink limit for this month. Please try again next month."), 0},
      {"other failure", 400, QStringLiteral("connected"), QStringLiteral("Couldn't unlink this device. Please try again."),
       0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // Reset each round, since a success earlier in the loop sets the app-wide flag.
    app::AppState::instance().setCurrentDeviceUnlinked(false);
    host.answer(app::kVpnChannel, "status", engine::MethodSuccess{engine::EncodableValue(row.vpnState.toStdString())});
    host.answer(app::kVpnChannel, "toggle", engine::MethodSuccess{engine::EncodableValue(std::string("disconnecting"))});
    // The host keeps its calls across rounds, so toggles are counted from here.
    const std::size_t togglesBefore = host.callsOf("toggle").size();
    script("/api/v1/devices", 200, devicesAnswer(1, true).toStdString());
    // The body is the same for every status; the status alone picks the sentence the sheet shows.
    script("/api/v1/devices/unlink", row.status, R"({"error":"refused","limit":3})");
    // After a success, a second devices answer without this device is queued for the list's
    // reload.
    if (!row.error) script("/api/v1/devices", 200, devicesAnswer(2, false).toStdString());
    auto* sheet = new DevicesSheet;
    openSheet(sheet);
    click(shown(QStringLiteral("devices_unlink_button")));
    // 200 ms for the confirm dialog to come up before its button is clicked.
    advance(200ms);
    click(shown(QStringLiteral("devices_unlink_dialog_confirm")));
    advance(400ms);
    EXPECT_EQ(sheet->unlinkError(), row.error);
    EXPECT_EQ(sheet->isUnlinked(), !row.error);
    EXPECT_EQ(app::AppState::instance().currentDeviceUnlinked(), !row.error);
    EXPECT_EQ(static_cast<int>(host.callsOf("toggle").size() - togglesBefore), row.toggles);
    EXPECT_FALSE(sheet->isUnlinking());
    if (!row.error) {
      EXPECT_EQ(snackBars->currentText(), QStringLiteral("This device was unlinked."));
    }
    ui::closeOverlay(sheet);
    // 4.4 s lets the sheet close and the success snack bar run out before the next round.
    advance(4400ms);
  }
}

TEST_F(SettingsSheetsTest, AnUnlinkTheServerMadeCountsThoughTheSheetClosedFirst) {
  auto storage = std::make_shared<securestore::InMemorySecureStorage>();
  QCoro::waitFor(storage->write(QStringLiteral("device_secret_v2"), kSecret));
  securestore::SecureStorage::setDefaultInstance(storage);
  app::AppState::instance().setCurrentDeviceUnlinked(false);
  host.answer(app::kVpnChannel, "status", engine::MethodSuccess{engine::EncodableValue(std::string("connected"))});
  host.answer(app::kVpnChannel, "toggle", engine::MethodSuccess{engine::EncodableValue(std::string("disconnecting"))});
  script("/api/v1/devices", 200, devicesAnswer(1, true).toStdString());
  script("/api/v1/devices/unlink", 200, R"({"unlinked":true,"remaining":1})");
  auto* sheet = new DevicesSheet;
  openSheet(sheet);
  click(shown(QStringLiteral("devices_unlink_button")));
  advance(200ms);
  // The list has loaded by now, so holding httpRequest stops only the unlink request that confirm
  // sends.
  host.hold(app::kVpnChannel, "httpRequest");
  click(shown(QStringLiteral("devices_unlink_dialog_confirm")));
  advance(200ms);
  ASSERT_TRUE(sheet->isUnlinking());
  // The sheet closes while the request is held, so the answer arrives with no sheet to show it.
  ui::closeOverlay(sheet);
  advance(400ms);
  host.release(app::kVpnChannel, "httpRequest");
  advance(400ms);
  EXPECT_EQ(requestsTo("/api/v1/devices/unlink"), 1);
  EXPECT_TRUE(app::AppState::instance().currentDeviceUnlinked()) << "a cached credential of the old link stays unused";
  EXPECT_EQ(host.callsOf("toggle").size(), 1u) << "the tunnel of the given-up link is turned off";
  // No snack bar for an answer that came after the sheet was gone.
  EXPECT_FALSE(snackBars->currentText().has_value());
  // Reset so later tests don't read this store.
  securestore::SecureStorage::setDefaultInstance(nullptr);
}

TEST_F(SettingsSheetsTest, UnlinkDialogCancelledSendsNothing) {
  script("/api/v1/devices", 200, devicesAnswer(1, true).toStdString());
  openSheet(new DevicesSheet);
  click(shown(QStringLiteral("devices_unlink_button")));
  advance(200ms);
  click(shown(QStringLiteral("devices_unlink_dialog_cancel")));
  advance(400ms);
  EXPECT_EQ(requestsTo("/api/v1/devices/unlink"), 0);
}

// ---- Notification settings sheet ----

TEST_F(SettingsSheetsTest, NotificationSheetOnAHostWithoutPush) {
  // The fake host answers nothing on the push channel: as a platform without push.
  openSheet(new NotificationSettingsSheet);
  auto* sheet = shown<NotificationSettingsSheet>(QStringLiteral("notification_settings_sheet"));
  ASSERT_NE(sheet, nullptr);
  // After openSheet's 400 ms the sheet is no longer loading, though the host never answered.
  EXPECT_FALSE(sheet->isLoading());
  EXPECT_EQ(textOf(QStringLiteral("notifications_push_subtitle")), QStringLiteral("Unavailable"));
  EXPECT_EQ(textOf(QStringLiteral("notifications_permission_subtitle")),
            QStringLiteral("Push permission is not available on this platform"));
  EXPECT_EQ(find<settings::StatusChip>(QStringLiteral("notifications_permission_chip"))->label(),
            QStringLiteral("Unavailable"));
  // Turning the switch on fails at once with the permission sentence, and the setting stays off.
  click(shown(QStringLiteral("notifications_switch")));
  EXPECT_FALSE(sheet->isUpdating());
  EXPECT_EQ(sheet->errorText(), QStringLiteral("Notification permission was not granted."));
  EXPECT_FALSE(sheet->settings()->enabled());
}

}  // namespace
}  // namespace quenvex::screens::test

#include "settings_sheets_test.moc"
