/*
 * Tests TextField, a widget wrapping a line edit, by driving real keystrokes, clipboard pastes and
 * mouse clicks on a shown, active window. An input filter runs first and the maximum length
 * second, on every edit: typing, pasting, setText, or installing a new filter or limit. The text
 * already kept is never altered, and the caret lands after what was kept. Other cases check that
 * textChanged fires once per real change, that Return and Enter submit, and that the input's name
 * follows the field's. They also cover the suffix icon keeping focus, the border chosen from
 * focus, error and enabled state, the error line's height, and when the label floats.
 */
#include <gtest/gtest.h>

#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "ui/style.h"
#include "ui/text_field.h"

namespace quenvex::ui {
namespace {

// A shown, active window holding one field, so focus behaves as on a desktop.
class TextFieldTest : public ::testing::Test {
 protected:
  TextFieldTest() {
    window.resize(400, 200);
    field = new TextField(&window);
    field->setObjectName(QStringLiteral("code"));
    // The field gets its natural height, so its painting and hit tests match what the layout would
    // give it.
    field->setGeometry(10, 10, 300, field->sizeHint().height());
    window.show();
    window.activateWindow();
    // Focus only reports true inside an active window, so the window is made active explicitly as
    // well as shown.
    QApplication::setActiveWindow(&window);
  }

  void focusInput() {
    field->input()->setFocus(Qt::OtherFocusReason);
    // A fatal assertion in a void helper only returns from the helper, so a failure here is
    // reported but the calling test keeps running.
    ASSERT_TRUE(field->input()->hasFocus());
  }

  void paste(const QString& text) {
    // The clipboard is shared by the whole process, so each paste replaces what the previous case
    // left there.
    QApplication::clipboard()->setText(text);
    field->input()->paste();
  }

  QWidget window;
  TextField* field;
};

TEST_F(TextFieldTest, FilterAndMaxLengthRunOnEveryEditTypedOrPasted) {
  struct Case {
    const char* name;
    InputFilter filter;
    int maxLength;
    bool pasted;
    QString input;
    QString expected;
  };
  // The filter must run before the cut. "12-34-56-78" filters to "12345678" and is then cut to
  // "123456"; cutting first would keep "12-34-", which filters to "1234".
  const std::vector<Case> cases = {
      {"digits typed", digitsOnly(), -1, false, QStringLiteral("12a3-4"), QStringLiteral("1234")},
      {"digits pasted", digitsOnly(), -1, true, QStringLiteral("12 34 56"), QStringLiteral("123456")},
      {"letters typed upper-cased", lettersAndDigitsUpperCase(), -1, false, QStringLiteral("ab-c1 2"),
       QStringLiteral("ABC12")},
      {"letters pasted upper-cased", lettersAndDigitsUpperCase(), -1, true, QStringLiteral("xy9_z!"),
       QStringLiteral("XY9Z")},
      {"letters outside A-Z dropped", lettersAndDigitsUpperCase(), -1, true, QString::fromUtf8("äbß1ж"),
       QStringLiteral("B1")},
      {"filter before the cut: a pasted code with dashes keeps six digits", digitsOnly(), 6, true,
       QStringLiteral("12-34-56-78"), QStringLiteral("123456")},
      {"length cut on typing", nullptr, 4, false, QStringLiteral("abcdef"), QStringLiteral("abcd")},
      {"length cut on pasting", nullptr, 4, true, QStringLiteral("abcdef"), QStringLiteral("abcd")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts empty. The text is cleared before the new filter and limit are set, so no
    // leftover text is refiltered.
    field->setText(QString());
    field->setInputFilter(c.filter);
    // A limit of -1 means no maximum length.
    field->setMaxLength(c.maxLength);
    focusInput();
    if (c.pasted) {
      paste(c.input);
    } else {
      QTest::keyClicks(field->input(), c.input);
    }
    EXPECT_EQ(field->text(), c.expected);
    // Both the field's text and the line edit's text are checked, so the stored and the shown text
    // agree.
    EXPECT_EQ(field->input()->text(), c.expected);
  }
}

// The length cut keeps the text already there as it is: what does not fit of
// an insertion is dropped (as a line edit with a maximum length does), and an
// insertion where nothing fits is refused with the caret where it was.
TEST_F(TextFieldTest, TheLengthCutNeverAltersTheKeptText) {
  struct Case {
    const char* name;
    InputFilter filter;
    int maxLength;
    QString start;
    int caret;
    int selected;  // characters selected after the caret
    bool pasted;
    QString input;
    QString expected;
    int expectedCaret;
  };
  // Typing "987" at the start of "1234" with a limit of 6 works one key at a time. 9 gives "91234"
  // with the caret at 1, 8 gives "981234" with the caret at 2, and 7 is refused with the caret
  // left at 2. Over a selection the selection is removed first. Pasting "789" over "34" in
  // "123456" leaves four characters, room for two, so the result is "127856" with the caret at 4.
  const std::vector<Case> cases = {
      {"full, typed in the middle", lettersAndDigitsUpperCase(), 6, QStringLiteral("ABCDEF"), 2, 0, false,
       QStringLiteral("z"), QStringLiteral("ABCDEF"), 2},
      {"full, typed at the start", digitsOnly(), 6, QStringLiteral("123456"), 0, 0, false, QStringLiteral("98"),
       QStringLiteral("123456"), 0},
      {"full, typed at the end", digitsOnly(), 6, QStringLiteral("123456"), 6, 0, false, QStringLiteral("7"),
       QStringLiteral("123456"), 6},
      {"full, pasted in the middle", nullptr, 6, QStringLiteral("abcdef"), 3, 0, true, QStringLiteral("xy"),
       QStringLiteral("abcdef"), 3},
      {"full, a filter that cuts by itself", digitsUpTo(6), -1, QStringLiteral("123456"), 3, 0, false,
       QStringLiteral("0"), QStringLiteral("123456"), 3},
      {"room for two, three typed at the start", digitsOnly(), 6, QStringLiteral("1234"), 0, 0, false,
       QStringLiteral("987"), QStringLiteral("981234"), 2},
      {"room for two, three pasted in the middle", digitsOnly(), 6, QStringLiteral("1234"), 2, 0, true,
       QStringLiteral("987"), QStringLiteral("129834"), 4},
      {"room for two, filtered before the cut", digitsOnly(), 6, QStringLiteral("1234"), 1, 0, true,
       QStringLiteral("9-8-7"), QStringLiteral("198234"), 3},
      {"full, typing over a selection replaces it", digitsOnly(), 6, QStringLiteral("123456"), 2, 2, false,
       QStringLiteral("9"), QStringLiteral("12956"), 3},
      {"full, pasting over a selection keeps what fits", digitsOnly(), 6, QStringLiteral("123456"), 2, 2, true,
       QStringLiteral("789"), QStringLiteral("127856"), 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start text goes in with no filter and no limit. Installing the filter and limit
    // afterwards reruns them over it, so the start must already pass both; the assertion below
    // checks this.
    field->setInputFilter(nullptr);
    field->setMaxLength(-1);
    field->setText(c.start);
    field->setInputFilter(c.filter);
    field->setMaxLength(c.maxLength);
    ASSERT_EQ(field->text(), c.start);
    focusInput();
    field->input()->setCursorPosition(c.caret);
    if (c.selected > 0) field->input()->setSelection(c.caret, c.selected);
    if (c.pasted) {
      paste(c.input);
    } else {
      // keyClicks sends one key per character, so the filter and the cut run after each keystroke.
      QTest::keyClicks(field->input(), c.input);
    }
    EXPECT_EQ(field->text(), c.expected);
    EXPECT_EQ(field->input()->cursorPosition(), c.expectedCaret);
  }
}

TEST_F(TextFieldTest, SetTextAndANewFilterGoThroughTheFilterToo) {
  field->setText(QStringLiteral("a1b2"));
  EXPECT_EQ(field->text(), QStringLiteral("a1b2"));
  // Installing a filter reruns it over the current text, turning "a1b2" into "12".
  field->setInputFilter(digitsOnly());
  EXPECT_EQ(field->text(), QStringLiteral("12"));
  field->setText(QStringLiteral("x9y8"));
  EXPECT_EQ(field->text(), QStringLiteral("98"));
  // Lowering the limit cuts the text already there.
  field->setMaxLength(1);
  EXPECT_EQ(field->text(), QStringLiteral("9"));
}

TEST_F(TextFieldTest, APasteInTheMiddleKeepsTheCaretAfterWhatWasKept) {
  field->setInputFilter(digitsOnly());
  focusInput();
  QTest::keyClicks(field->input(), QStringLiteral("1256"));
  field->input()->setCursorPosition(2);
  paste(QStringLiteral("3x4"));
  EXPECT_EQ(field->text(), QStringLiteral("123456"));
  EXPECT_EQ(field->input()->cursorPosition(), 4);
}

// Expected emissions: "1", none for the letter, "12", "1234" from the paste, none for the equal
// setText, "77", and "7" after Backspace.
TEST_F(TextFieldTest, TextChangedFiresOncePerChangeOfTheKeptText) {
  field->setInputFilter(digitsOnly());
  QSignalSpy changed(field, &TextField::textChanged);
  focusInput();
  QTest::keyClicks(field->input(), QStringLiteral("1a2"));  // the letter changes nothing
  paste(QStringLiteral("3-4"));
  field->setText(QStringLiteral("1234"));  // same text: no change
  field->setText(QStringLiteral("77"));
  QTest::keyClick(field->input(), Qt::Key_Backspace);

  std::vector<QString> seen;
  // An emission's first argument is the new kept text.
  for (const auto& arguments : changed) seen.push_back(arguments.at(0).toString());
  const std::vector<QString> expected = {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("1234"),
                                         QStringLiteral("77"), QStringLiteral("7")};
  EXPECT_EQ(seen, expected);
}

TEST_F(TextFieldTest, ReturnAndEnterSubmit) {
  QSignalSpy submitted(field, &TextField::submitted);
  focusInput();
  // Return comes from the main keyboard and Enter from the keypad; both count.
  QTest::keyClick(field->input(), Qt::Key_Return);
  QTest::keyClick(field->input(), Qt::Key_Enter);
  EXPECT_EQ(submitted.count(), 2);
}

TEST_F(TextFieldTest, TheInputIsNamedAfterTheFieldWheneverTheFieldIsRenamed) {
  EXPECT_EQ(field->input()->objectName(), QStringLiteral("code_input"));
  field->setObjectName(QStringLiteral("email"));
  EXPECT_EQ(field->input()->objectName(), QStringLiteral("email_input"));
}

TEST_F(TextFieldTest, TheSuffixIconTogglesWithoutTakingFocus) {
  field->setSuffixIcon(0xF4A0);
  field->setObscured(true);
  // The show/hide behaviour is wired here through suffixTapped, so the test checks the signal and
  // the focus, not a built-in toggle.
  QObject::connect(field, &TextField::suffixTapped, field, [this] { field->setObscured(!field->obscured()); });
  focusInput();
  QTest::keyClicks(field->input(), QStringLiteral("secret"));
  // The suffix is found by a name built from the field's object name, as the input's is.
  auto* suffix = field->findChild<QWidget*>(QStringLiteral("code_suffix"));
  ASSERT_NE(suffix, nullptr);
  EXPECT_EQ(field->input()->echoMode(), QLineEdit::Password);

  QTest::mouseClick(suffix, Qt::LeftButton);
  EXPECT_FALSE(field->obscured());
  // After the click the input still has focus and the caret is still after the six typed
  // characters, so the suffix neither takes focus nor moves the caret.
  EXPECT_TRUE(field->input()->hasFocus());
  EXPECT_EQ(field->input()->cursorPosition(), 6);
  QTest::mouseClick(suffix, Qt::LeftButton);
  EXPECT_TRUE(field->obscured());
}

// Each border a distinct colour, so the one painted names the state.
TextFieldStyle coloredBorders(bool withFocusedError) {
  TextFieldStyle style;
  style.fill = Qt::white;
  style.radius = 0;
  style.border = Border{QColor(Qt::black), 2};
  style.enabledBorder = Border{QColor(Qt::gray), 2};
  style.focusedBorder = Border{QColor(Qt::blue), 2};
  style.errorBorder = Border{QColor(Qt::red), 2};
  // The focused-error border is left unset unless asked for, so the cases can test the fallback to
  // the normal border.
  if (withFocusedError) style.focusedErrorBorder = Border{QColor(Qt::magenta), 2};
  return style;
}

TEST_F(TextFieldTest, TheBorderFollowsFocusErrorAndEnabled) {
  struct Case {
    const char* name;
    bool withFocusedError;
    bool focused;
    bool error;
    bool enabled;
    QColor expected;
  };
  const std::vector<Case> cases = {
      {"enabled", true, false, false, true, Qt::gray},
      {"focused", true, true, false, true, Qt::blue},
      {"error", true, false, true, true, Qt::red},
      {"focused error", true, true, true, true, Qt::magenta},
      {"focused error unset: the normal border", false, true, true, true, Qt::black},
      {"disabled: the normal border", true, false, false, false, Qt::black},
      {"disabled with an error: the error border", true, false, true, false, Qt::red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case may have disabled the field. A disabled input cannot take focus, so the
    // field is enabled again before restyling.
    field->setEnabled(true);
    field->setFieldStyle(coloredBorders(c.withFocusedError));
    field->setErrorText(c.error ? std::optional<QString>(QStringLiteral("Wrong")) : std::nullopt);
    // The error line changes the size hint's height, so the geometry is set again after the error
    // text.
    field->setGeometry(10, 10, 300, field->sizeHint().height());
    if (c.focused) {
      focusInput();
    } else {
      field->input()->clearFocus();
    }
    // Enabled is set last, once focus has been arranged.
    field->setEnabled(c.enabled);

    const auto border = field->currentBorder();
    ASSERT_TRUE(border.has_value());
    EXPECT_EQ(border->color, c.expected);
    // The painted left edge has that colour.
    const QImage shot = field->grab().toImage();
    // With radius 0 and a 2-pixel border, column 0 at row 10 is border ink, not a rounded corner
    // or the fill.
    EXPECT_EQ(QColor(shot.pixel(0, 10)), c.expected);
  }
}

TEST_F(TextFieldTest, TheErrorLineAddsToTheHeightAndGoesAway) {
  const int plain = field->sizeHint().height();
  field->setErrorText(QStringLiteral("Enter a valid e-mail"));
  EXPECT_GT(field->sizeHint().height(), plain);
  EXPECT_EQ(field->errorText(), QStringLiteral("Enter a valid e-mail"));
  field->setErrorText(std::nullopt);
  EXPECT_EQ(field->sizeHint().height(), plain);
}

TEST_F(TextFieldTest, TheLabelFloatsWhenFocusedOrFilled) {
  field->setLabel(QStringLiteral("E-mail"));
  field->input()->clearFocus();
  // The label floats only while the input has focus or the text is non-empty; setText alone floats
  // it without focus.
  EXPECT_FALSE(field->labelFloats());
  focusInput();
  EXPECT_TRUE(field->labelFloats());
  field->input()->clearFocus();
  EXPECT_FALSE(field->labelFloats());
  field->setText(QStringLiteral("a@b.c"));
  EXPECT_TRUE(field->labelFloats());
}

}  // namespace
}  // namespace quenvex::ui
