// The introduction: paging by the main button and by swiping (mirrored right
// to left), Skip and its fade on the last slide, leaving marks the version
// seen, reduced motion stops the illustrations, slides scroll when short.
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "prefs/preferences.h"
#include "screen_fixture.h"
#include "screens/intro/intro_illustrations.h"
#include "screens/intro/intro_page.h"
#include "services/intro_service.h"
#include "ui/animation.h"
#include "ui/buttons.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens::test {
namespace {

const QString kMarkKey = QString::fromLatin1(app::IntroService::kSeenVersionKey);

// The regions a widget was asked to paint.
class PaintLog final : public QObject {
 public:
  explicit PaintLog(QWidget* widget) : widget_(widget) { widget->installEventFilter(this); }
  ~PaintLog() override { widget_->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(event)->region());
    return false;
  }
  std::vector<QRegion> regions;

 private:
  QWidget* widget_;
};

long areaOf(const QRegion& region) {
  long area = 0;
  for (const QRect& rect : region) area += long(rect.width()) * rect.height();
  return area;
}

class IntroPageTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    previous = prefs::Preferences::defaultInstance();
    prefs::Preferences::setDefaultInstance(preferences);
  }
  void TearDown() override {
    ScreenTest::TearDown();
    prefs::Preferences::setDefaultInstance(previous);
  }

  IntroPage* openIntro() {
    current = new IntroPage(std::make_shared<app::IntroService>());
    open(current);
    return current;
  }

  // Widgets of the page opened last (a popped one may linger until deleted).
  template <typename T>
  T* in(const QString& key) const {
    return current->findChild<T*>(key);
  }
  ui::Button* skip() const { return in<ui::Button>(QStringLiteral("intro_skip")); }
  ui::Button* mainButton() const { return in<ui::Button>(QStringLiteral("intro_main_button")); }
  QWidget* slide(int index) const { return in<QWidget>(QStringLiteral("intro_slide_%1").arg(index)); }
  const ui::Animation* animation(const char* key) const { return in<ui::Animation>(QString::fromLatin1(key)); }
  double skipOpacity() const { return animation("intro_skip_fade")->value(); }
  bool marked() const { return preferences->get(kMarkKey).has_value(); }

  void clickMain() {
    QTest::mouseClick(mainButton(), Qt::LeftButton);
    advance(std::chrono::milliseconds(400));
  }
  // A drag across the slide in view by `dx` pixels, let go at its end. The
  // press lands on the slide; moves and release go where the press was taken,
  // as the window's mouse grab would send them.
  void swipe(int page, int dx) {
    QWidget* surface = qobject_cast<QScrollArea*>(slide(page))->viewport();
    QWidget* pager = in<QWidget>(QStringLiteral("intro_pager"));
    const QPoint from(surface->width() / 2, surface->height() / 2);
    const QPoint start = surface->mapTo(pager, from);
    QTest::mousePress(surface, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) QTest::mouseMove(pager, start + QPoint(dx * step / 4, 0));
    QTest::mouseRelease(pager, Qt::LeftButton, {}, start + QPoint(dx, 0));
    advance(std::chrono::milliseconds(400));
  }

  QPointer<IntroPage> current;
  std::shared_ptr<prefs::InMemoryPreferences> preferences = std::make_shared<prefs::InMemoryPreferences>();
  std::shared_ptr<prefs::Preferences> previous;
};

TEST_F(IntroPageTest, TheMainButtonPagesOnAndOnlyTheLastSlideLeaves) {
  IntroPage* page = openIntro();
  for (int from = 0; from < 3; ++from) {
    SCOPED_TRACE(from);
    EXPECT_EQ(mainButton()->text(), QStringLiteral("Next"));
    EXPECT_TRUE(skip()->isEnabled());
    clickMain();
    EXPECT_EQ(page->page(), from + 1);
    EXPECT_FALSE(marked());
    EXPECT_EQ(top(), page);
  }
  EXPECT_EQ(mainButton()->text(), QStringLiteral("Get started"));
  QTest::mouseClick(mainButton(), Qt::LeftButton);
  pump();
  EXPECT_EQ(preferences->getString(kMarkKey), app::IntroService::installedVersion());
  EXPECT_EQ(top()->objectName(), QStringLiteral("lock_screen"));
  EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(IntroPageTest, SkipFadesOutOnTheLastSlideAndComesBackWithTheSlideBefore) {
  IntroPage* page = openIntro();
  clickMain();
  clickMain();
  EXPECT_EQ(skipOpacity(), 1.0);
  QTest::mouseClick(mainButton(), Qt::LeftButton);
  // The last slide is in view halfway through the move; Skip then fades.
  advance(std::chrono::milliseconds(320 + 100));
  EXPECT_EQ(page->page(), 3);
  EXPECT_FALSE(skip()->isEnabled());
  advance(std::chrono::milliseconds(200));
  EXPECT_EQ(skipOpacity(), 0.0);

  QTest::mouseClick(skip(), Qt::LeftButton);
  pump();
  EXPECT_FALSE(marked());
  EXPECT_EQ(top(), page);

  swipe(3, slide(3)->width() / 3);  // back
  EXPECT_EQ(page->page(), 2);
  EXPECT_EQ(mainButton()->text(), QStringLiteral("Next"));
  EXPECT_TRUE(skip()->isEnabled());
  EXPECT_EQ(skipOpacity(), 1.0);
}

TEST_F(IntroPageTest, SkipOnTheFirstSlideMarksSeenAndOpensDeviceVerification) {
  openIntro();
  QTest::mouseClick(skip(), Qt::LeftButton);
  pump();
  EXPECT_EQ(preferences->getString(kMarkKey), app::IntroService::installedVersion());
  EXPECT_EQ(top()->objectName(), QStringLiteral("lock_screen"));
  EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(IntroPageTest, AMarkThatCannotBeStoredIsLoggedAndTheUserGoesOn) {
  openIntro();
  clickMain();
  preferences->failWrites();
  QTest::mouseClick(skip(), Qt::LeftButton);
  pump();
  EXPECT_TRUE(logged(QStringLiteral("IntroPage [finish] markIntroSeen failed: ")));
  EXPECT_FALSE(marked());
  EXPECT_EQ(top()->objectName(), QStringLiteral("lock_screen"));
  EXPECT_EQ(navigator->depth(), 1);
  preferences->failWrites(false);
}

TEST_F(IntroPageTest, SwipingPagesTowardsTheEndEdgeMirroredRightToLeft) {
  struct Case {
    const char* language;
    int towardsNext;  // the drag direction that brings the next slide in
  };
  for (const Case c : {Case{"en", -1}, Case{"fa", +1}}) {
    SCOPED_TRACE(c.language);
    setLanguage(QString::fromLatin1(c.language));
    IntroPage* page = openIntro();
    const int dx = slide(0)->width() / 3;
    swipe(0, c.towardsNext * dx);
    EXPECT_EQ(page->page(), 1);
    swipe(1, -c.towardsNext * dx);
    EXPECT_EQ(page->page(), 0);
    swipe(0, -c.towardsNext * dx);  // nothing before the first slide
    EXPECT_EQ(page->page(), 0);
    EXPECT_EQ(slide(0)->x(), 0);
    // A short drag springs back.
    swipe(0, c.towardsNext * slide(0)->width() / 10);
    EXPECT_EQ(page->page(), 0);
    navigator->pop();
    pump();
  }
}

TEST_F(IntroPageTest, InPersianTheNextSlideComesInFromTheLeft) {
  setLanguage(QStringLiteral("fa"));
  openIntro();
  // Built before it lay in the Persian window, it speaks Persian once shown.
  EXPECT_EQ(skip()->text(), QStringLiteral("رد شدن"));
  EXPECT_EQ(in<ui::Text>(QStringLiteral("intro_bullet_0"))->text(), QStringLiteral("مدیریت فروشگاه آمازون"));
  QTest::mouseClick(mainButton(), Qt::LeftButton);
  advance(std::chrono::milliseconds(100));
  EXPECT_LT(slide(1)->x(), 0);
  EXPECT_GT(slide(0)->x(), 0);
  advance(std::chrono::milliseconds(300));
  EXPECT_EQ(slide(1)->x(), 0);
  EXPECT_EQ(mainButton()->text(), QStringLiteral("بعدی"));
}

TEST_F(IntroPageTest, ReducedMotionHoldsTheIllustrationsAtPhaseZero) {
  const ui::Animation* clock = nullptr;
  {
    SCOPED_TRACE("reduced before the page opens");
    ui::Environment::instance().set(true, 1.0);
    openIntro();
    clock = animation("intro_illustration_clock");
    advance(std::chrono::milliseconds(1000));
    EXPECT_FALSE(clock->isRunning());
    EXPECT_EQ(clock->value(), 0.0);
  }
  {
    SCOPED_TRACE("motion comes back");
    ui::Environment::instance().set(false, 1.0);
    advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(clock->isRunning());
    EXPECT_GT(clock->value(), 0.0);
  }
  {
    SCOPED_TRACE("reduced while running");
    ui::Environment::instance().set(true, 1.0);
    advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(clock->isRunning());
    EXPECT_EQ(clock->value(), 0.0);
  }
}

// The pictures' still parts are painted once; a tick repaints the moving
// parts only, and a picture that only floats only when it moved by a pixel.
// The picture is opaque, so no widget behind it (page, pager, scroll area)
// repaints for a tick. What the window shows after many such partial
// repaints is the picture as a whole repaint draws it.
TEST_F(IntroPageTest, ATickRepaintsOnlyWhatMovesAndTheWindowShowsTheWholePicture) {
  openIntro();
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    if (index > 0) clickMain();
    auto* hero = slide(index)->findChild<intro::IntroIllustration*>();
    ASSERT_NE(hero, nullptr);
    PaintLog log(hero);
    PaintLog pageLog(current);
    PaintLog viewportLog(qobject_cast<QScrollArea*>(slide(index))->viewport());
    advance(std::chrono::milliseconds(4000));  // half a cycle: 250 frames
    ASSERT_FALSE(log.regions.empty()) << "the picture moves";
    EXPECT_EQ(pageLog.regions.size(), 0u);
    EXPECT_EQ(viewportLog.regions.size(), 0u);
    const long whole = long(hero->width()) * hero->height();
    long large = 0;  // the floating part moved by a pixel
    for (const QRegion& region : log.regions) {
      ASSERT_LT(areaOf(region), whole);
      if (areaOf(region) > whole / 4) ++large;
    }
    EXPECT_LT(large, 60);
    const QRect area(hero->mapTo(window, QPoint(0, 0)), hero->size());
    const QImage shown = window->screen()->grabWindow(window->winId(), area.x(), area.y(), area.width(),
                                                        area.height()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage repainted = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, repainted);
  }
}

TEST_F(IntroPageTest, AShortWindowScrollsTheSlideAndATallOneCentresIt) {
  openIntro();
  auto* view = qobject_cast<QScrollArea*>(slide(0));
  auto* hero = view->findChild<intro::IntroIllustration*>();

  window->resize(1000, 420);
  pump();
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(hero->y(), 16);

  window->resize(1000, 1400);
  pump();
  EXPECT_EQ(view->verticalScrollBar()->maximum(), 0);
  QWidget* content = view->widget();
  int bottom = 0;
  for (QWidget* child : content->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    bottom = std::max(bottom, child->geometry().bottom() + 1);
  }
  const int above = hero->y() - 16;
  const int below = content->height() - 16 - bottom;
  EXPECT_GT(above, 100);
  EXPECT_NEAR(above, below, 2);
}

}  // namespace
}  // namespace quenvex::screens::test
