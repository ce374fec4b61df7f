// The referral-code sheet as the registration form opens it: the input's
// filter, Done and dismissal, and what the form keeps.
#include <gtest/gtest.h>

#include "auth_test_support.h"
#include "screens/auth/auth_page.h"
#include "screens/auth/referral_code_entry_sheet.h"
#include "ui/overlays.h"
#include "ui/text_field.h"

namespace quenvex::screens::test {
namespace {

using std::chrono::milliseconds;

// Shared by the test and the recording coroutine: done turns true only after the sheet's task has
// produced its route result, so a test reads result only once done holds.
struct SheetResult {
  bool done = false;
  ui::RouteResult result;
};

// Awaits the sheet's task and stores what it returns. The shared_ptr gives the coroutine its own
// hold on the output, so the write stays valid however long the sheet stays open.
QCoro::Task<void> record(QCoro::Task<ui::RouteResult> sheet, std::shared_ptr<SheetResult> out) {
  ui::RouteResult result = co_await std::move(sheet);
  out->result = std::move(result);
  out->done = true;
}

class ReferralSheetTest : public AuthScreenTest {
 protected:
  void SetUp() override {
    AuthScreenTest::SetUp();
    page = new AuthPage;
    open(page);
    // The referral link belongs to the registration form, so every test first switches the auth
    // page over to it.
    click(find("auth_mode_switch"));
  }
  // Opens the sheet from the registration form's link.
  void openSheet() {
    click(find("referral_code_link"));
    advance(milliseconds(300));
  }
  // Uses shown() and not find(), because a closed sheet's input may still exist. It is null while
  // no sheet is visible.
  ui::TextField* input() const { return shown<ui::TextField>("referral_code_input"); }
  void done() {
    click(shown("referral_code_done"));
    advance(milliseconds(300));
  }
  // The typed text passes through the input's filter, so the form receives the filtered code and
  // not the raw keystrokes.
  void applyCode(const QString& typed) {
    openSheet();
    type(input()->input(), typed);
    done();
  }

  AuthPage* page = nullptr;
};

TEST_F(ReferralSheetTest, TheInputKeepsUpperCaseLettersAndDigitsOnly) {
  struct Case {
    const char* name;
    QString typed;
    bool pasted;
    QString kept;
  };
  // For example, in "ab-1 c2" the hyphen and the blank are dropped and the letters are
  // upper-cased, giving AB1C2. In "abcdefg" the input stops taking characters after the sixth.
  const Case cases[] = {
      {"lower case, hyphen, digits and a blank", "ab-1 c2", false, "AB1C2"},
      {"a seventh character", "abcdefg", false, "ABCDEF"},
      {"pasted with blanks around", "  x9-y8  ", true, "X9Y8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openSheet();
    ASSERT_NE(input(), nullptr);
    EXPECT_TRUE(input()->input()->hasFocus()) << "focused on opening";
    if (c.pasted) {
      paste(input()->input(), c.typed);
    } else {
      type(input()->input(), c.typed);
    }
    EXPECT_EQ(input()->text(), c.kept);
    done();
    EXPECT_EQ(page->referralCode(), c.kept) << "Done returns it, short or not";
    // Resets the form's code after each row, so every case opens the sheet with no code applied.
    click(find("referral_code_clear"));
  }
}

TEST_F(ReferralSheetTest, OpenedWithACodeItShowsItAndDoneOnAnEmptyInputReturnsEmpty) {
  auto closed = std::make_shared<SheetResult>();
  // Shows the sheet directly, not through the form's link, so the test can set a starting code and
  // await the sheet's raw route result.
  record(ui::showSheet(page, new ReferralCodeEntrySheet(QStringLiteral("AB12CD"), QColor(0xFF6B63C8))), closed);
  advance(milliseconds(300));
  EXPECT_EQ(input()->text(), "AB12CD");
  EXPECT_TRUE(input()->input()->hasFocus());

  // Selecting everything and pressing Backspace empties the prefilled input. Done must then close
  // with an empty QString as its result.
  input()->input()->selectAll();
  QTest::keyClick(input()->input(), Qt::Key_Backspace);
  done();
  ASSERT_TRUE(closed->done);
  EXPECT_EQ(closed->result, QVariant(QString()));
}

TEST_F(ReferralSheetTest, DismissingLeavesTheCodeUnchanged) {
  openSheet();
  type(input()->input(), "abc");
  // Escape on the window dismisses the sheet without Done, so the typed "abc" must not reach the
  // form.
  QTest::keyClick(window, Qt::Key_Escape);
  advance(milliseconds(300));
  EXPECT_EQ(page->referralCode(), std::nullopt);
  EXPECT_TRUE(find("referral_code_link")->isVisible());
}

}  // namespace
}  // namespace quenvex::screens::test
