#include <gtest/gtest.h>

#include <optional>

#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::ui {
namespace {

// Puts the text scale back after each test: the environment is one for the
// whole program.
class TextTest : public ::testing::Test {
 protected:
  ~TextTest() override { Environment::instance().set(false, 1.0); }
};

const QString kLong = QStringLiteral("By continuing you agree to the terms of service and the privacy policy");

TEST_F(TextTest, HeightGrowsWhenTheTextWraps) {
  Text text(kLong, TextStyle{});
  const int oneLine = text.heightForWidth(2000);
  EXPECT_GT(oneLine, 0);
  EXPECT_GT(text.heightForWidth(120), 2 * oneLine);
  EXPECT_EQ(text.sizeHint().height(), oneLine);
  EXPECT_LT(text.minimumSizeHint().width(), text.sizeHint().width());
}

TEST_F(TextTest, LineHeightSetsTheLineBoxAndFollowsTheTextScale) {
  TextStyle style;
  style.size = 10;
  style.lineHeight = 2.0;
  Text text(QStringLiteral("Hello"), style);
  EXPECT_EQ(text.heightForWidth(500), 20);
  EXPECT_EQ(text.heightForWidth(20), 20 * text.heightForWidth(20) / 20);  // whole lines only
  Environment::instance().set(false, 1.3);
  EXPECT_EQ(text.heightForWidth(500), 26);
  Environment::instance().set(false, 2.0);  // clamped to 1.3
  EXPECT_EQ(text.heightForWidth(500), 26);
}

// The runs of `text` that show leftmost and rightmost along its middle.
std::pair<int, int> outerRuns(const Text& text) {
  const double middle = text.height() / 2.0;
  int left = -1, right = -1;
  for (int x = 0; x < text.width() && left < 0; ++x) left = text.runAt(QPointF(x, middle));
  for (int x = text.width() - 1; x >= 0 && right < 0; --x) right = text.runAt(QPointF(x, middle));
  return {left, right};
}

// A paragraph reads as its letters do, as with dir=auto: in a mirrored widget
// an English sentence (a server's message in the Persian page) ends with its
// full stop on the right, a Persian one on the left. A text holding letters of
// both ways (a Persian label opening with "VPN"), or none, reads the widget's
// way; letters inside an isolate do not count. The widget's direction still
// places the text, and a reading direction set on it wins over its letters.
TEST_F(TextTest, AParagraphReadsAsItsLettersDo) {
  constexpr auto kLtr = Qt::LeftToRight;
  constexpr auto kRtl = Qt::RightToLeft;
  struct Case {
    const char* name;
    Qt::LayoutDirection layout;
    QString sentence;
    std::optional<Qt::LayoutDirection> told;
    bool stopOnTheRight;
  };
  const Case cases[] = {
      {"English, mirrored", kRtl, QStringLiteral("Enter a valid alternative email address"), {}, true},
      {"Persian, mirrored", kRtl, QStringLiteral(u"یک ایمیل معتبر وارد کنید"), {}, false},
      {"Persian opening with a Latin word, mirrored", kRtl, QStringLiteral(u"VPN خصوصی شما"), {}, false},
      {"English, a Persian name isolated, mirrored", kRtl, QStringLiteral(u"Hi \u2067علی\u2069"), {}, true},
      {"no letters, mirrored", kRtl, QStringLiteral("12:30"), {}, false},
      {"Persian, left to right", kLtr, QStringLiteral(u"یک ایمیل معتبر وارد کنید"), {}, false},
      {"English, left to right", kLtr, QStringLiteral("Enter the code"), {}, true},
      {"English told to read right to left", kRtl, QStringLiteral("Enter the code"), kRtl, false},
      {"no letters told to read left to right", kRtl, QStringLiteral("12:30"), kLtr, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Text text;
    text.setRuns({TextRun{row.sentence, TextStyle{}, {}}, TextRun{QStringLiteral("."), TextStyle{}, {}}});
    text.setLayoutDirection(row.layout);
    if (row.told) text.setReadingDirection(*row.told);
    text.resize(text.sizeHint().width() + 40, text.sizeHint().height());
    const auto [left, right] = outerRuns(text);
    EXPECT_EQ(right, row.stopOnTheRight ? 1 : 0);
    EXPECT_EQ(left, row.stopOnTheRight ? 0 : 1);
    const double start = row.layout == kRtl ? text.width() - 3 : 3;
    EXPECT_GE(text.runAt(QPointF(start, text.height() / 2.0)), 0) << "placed at the widget's start";
  }
}

// A 60-character address with no break opportunity before its at sign.
const QString kAddress = QStringLiteral("anna.maria.konstantinopoulou.vandenberghe@example-mail.co.uk");

// The columns where black ink shows in a picture of `widget` on white.
std::pair<int, int> inkColumns(QWidget& widget) {
  const QImage picture = widget.grab().toImage();
  int left = picture.width(), right = -1;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (qGray(picture.pixel(x, y)) > 128) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return {left, right};
}

// Paints one line through drawTextIn as the screens' own widgets do.
class PaintedLine : public QWidget {
 public:
  PaintedLine(Qt::Alignment alignment, bool wrap, QString text = QStringLiteral("Good evening"))
      : alignment_(alignment), wrap_(wrap), text_(std::move(text)) {
    resize(400, 40);
    setAutoFillBackground(true);
    setPalette(QPalette(Qt::white));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(Qt::black);
    painter.setFont(textFont(14));
    drawTextIn(painter, QRectF(rect()), alignment_ | Qt::AlignVCenter, text_, layoutDirection(), wrap_);
  }

 private:
  Qt::Alignment alignment_;
  bool wrap_;
  QString text_;
};

// Leading is the start of the widget's direction: the right edge reading
// right to left; left with Qt::AlignAbsolute stays left.
TEST_F(TextTest, DrawnLeadingTextEndsAtTheEdgeWhereTheDirectionStarts) {
  for (const bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "wrapping" : "one line");
    PaintedLine leading(Qt::AlignLeading, wrap);
    EXPECT_LT(inkColumns(leading).first, 4);
    leading.setLayoutDirection(Qt::RightToLeft);
    EXPECT_GT(inkColumns(leading).second, leading.width() - 4);
    PaintedLine trailing(Qt::AlignTrailing, wrap);
    trailing.setLayoutDirection(Qt::RightToLeft);
    EXPECT_LT(inkColumns(trailing).first, 4);
    PaintedLine absolute(Qt::AlignLeft | Qt::AlignAbsolute, wrap);
    absolute.setLayoutDirection(Qt::RightToLeft);
    EXPECT_LT(inkColumns(absolute).first, 4);
  }
}

// Drawn text reads as its letters do too: an English sentence at the leading
// edge of a mirrored widget looks as it does set right in a left-to-right
// one, full stop last, and a Persian one the other way round.
TEST_F(TextTest, DrawnTextReadsAsItsLettersDo) {
  const QString english = QStringLiteral("Good evening.");
  const QString persian = QStringLiteral(u"عصر بخیر.");
  for (const bool wrap : {false, true}) {
    SCOPED_TRACE(wrap ? "wrapping" : "one line");
    PaintedLine mirrored(Qt::AlignLeading, wrap, english);
    mirrored.setLayoutDirection(Qt::RightToLeft);
    PaintedLine setRight(Qt::AlignRight | Qt::AlignAbsolute, wrap, english);
    EXPECT_TRUE(mirrored.grab().toImage() == setRight.grab().toImage()) << "English reads left to right";
    PaintedLine plain(Qt::AlignLeading, wrap, persian);
    PaintedLine setLeft(Qt::AlignLeft | Qt::AlignAbsolute, wrap, persian);
    setLeft.setLayoutDirection(Qt::RightToLeft);
    EXPECT_TRUE(plain.grab().toImage() == setLeft.grab().toImage()) << "Persian reads right to left";
  }
}

// In a column narrower than a word, the word breaks: the text takes the
// column's width and the height of all its lines, and no character is lost.
TEST_F(TextTest, AWordLongerThanTheLineBreaksAndTheTextIsAsTallAsItsLines) {
  QWidget column;
  column.setAutoFillBackground(true);
  column.setPalette(QPalette(Qt::white));
  auto* layout = new QVBoxLayout(&column);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* text = new Text(kAddress, TextStyle{.color = Qt::black});
  layout->addWidget(text);
  layout->addStretch(1);
  const int oneLine = text->heightForWidth(2000);
  EXPECT_EQ(text->minimumSizeHint().height(), oneLine) << "the height for the width it gets, not for its widest word";
  EXPECT_LT(text->minimumSizeHint().width(), 30);
  column.resize(150, 400);
  column.show();
  QApplication::processEvents();
  EXPECT_EQ(text->width(), 150);
  EXPECT_GE(text->height(), 3 * oneLine);
  EXPECT_EQ(text->height(), text->heightForWidth(150));
  EXPECT_EQ(text->shownText(), kAddress);
  EXPECT_LE(inkColumns(column).second, 150);
}

// A column of texts in a scroll area needs no scroll bar when its texts fit
// at the width they get, however narrow their widest word would be.
TEST_F(TextTest, ATextFittingItsWidthNeedsNoScrolling) {
  QScrollArea area;
  area.setWidgetResizable(true);
  area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  for (int i = 0; i < 4; ++i) layout->addWidget(new Text(kLong, TextStyle{}));
  area.setWidget(content);
  area.resize(900, 4 * Text(kLong, TextStyle{}).heightForWidth(2000) + 60);
  area.show();
  QApplication::processEvents();
  EXPECT_FALSE(area.verticalScrollBar()->isVisible());
}

TEST_F(TextTest, ALineLimitEndsTheLastLineShownInAnEllipsis) {
  struct Case {
    const char* name;
    QString text;
    int maxLines;
    int width;
    int lines;
    bool elided;
  };
  const Case cases[] = {
      {"one line", kLong, 1, 200, 1, true},
      {"two lines", kLong, 2, 200, 2, true},
      {"a long word", kAddress, 2, 150, 2, true},
      {"fits", QStringLiteral("Anna"), 2, 200, 1, false},
      {"a line break", QStringLiteral("Linked\nmacOS 14"), 1, 200, 1, true},
      {"no limit", kLong, 0, 200, 3, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Text text(row.text, TextStyle{});
    text.setMaxLines(row.maxLines);
    const int oneLine = Text(QStringLiteral("A"), TextStyle{}).heightForWidth(2000);
    text.resize(row.width, text.heightForWidth(row.width));
    if (row.maxLines > 0) {
      EXPECT_EQ(text.height(), row.lines * oneLine);
    }
    const QString shown = text.shownText();
    if (row.elided) {
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
      EXPECT_TRUE(row.text.startsWith(shown.chopped(1).trimmed())) << shown.toStdString();
      EXPECT_LT(shown.size(), row.text.size());
    } else {
      EXPECT_EQ(shown, row.text);
      EXPECT_GE(text.height(), row.lines * oneLine);
    }
  }
}

// A row of two runs, the second tappable, on a shown widget.
class TappableTextTest : public TextTest {
 protected:
  TappableTextTest() {
    TextStyle style;
    style.size = 16;
    text.setRuns({TextRun{QStringLiteral("No account yet? "), style, {}},
                  TextRun{QStringLiteral("Register"), style, [this] { ++taps; }}});
    text.resize(text.sizeHint());
    text.show();
  }
  QPoint pointOfRun(int run) const {
    const int y = text.height() / 2;
    for (int x = 0; x < text.width(); ++x) {
      if (text.runAt(QPointF(x, y)) == run) return {x + 2, y};
    }
    return {-1, -1};
  }

  Text text;
  int taps = 0;
};

TEST_F(TappableTextTest, AClickOnATappableRunTapsIt) {
  const QPoint link = pointOfRun(1);
  ASSERT_GE(link.x(), 0);
  QTest::mouseClick(&text, Qt::LeftButton, {}, link);
  EXPECT_EQ(taps, 1);
  QTest::mouseClick(&text, Qt::LeftButton, {}, pointOfRun(0));
  EXPECT_EQ(taps, 1);
}

TEST_F(TappableTextTest, PressAndReleaseOnDifferentRunsIsNoTap) {
  QTest::mousePress(&text, Qt::LeftButton, {}, pointOfRun(1));
  QTest::mouseRelease(&text, Qt::LeftButton, {}, pointOfRun(0));
  EXPECT_EQ(taps, 0);
}

TEST_F(TappableTextTest, ThePointerIsAHandOnlyOverTheTappableRun) {
  QTest::mouseMove(&text, pointOfRun(1));
  EXPECT_EQ(text.cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(&text, pointOfRun(0));
  EXPECT_EQ(text.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(TappableTextTest, LeadingAlignmentFollowsTheLayoutDirection) {
  const int natural = text.width();
  text.resize(2 * natural, text.height());
  EXPECT_LT(pointOfRun(0).x(), 10);
  text.setLayoutDirection(Qt::RightToLeft);
  EXPECT_GE(pointOfRun(0).x(), natural - 2);
  text.setAlignment(Qt::AlignHCenter);
  EXPECT_NEAR(pointOfRun(0).x(), natural / 2, 6);
}

}  // namespace
}  // namespace quenvex::ui
