#include "screens/intro/intro_slide_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens::intro {

namespace {


ui::TextStyle titleStyle() { return {Qt::white, 28, 700, 0, 1.2, {}}; }
ui::TextStyle bodyStyle() { return {ui::argb(colors::grey), 16, 400, 0, 1.45, {}}; }
ui::TextStyle bulletStyle() { return {Qt::white, 16, 500, 0, 0, {}}; }

// The 22 × 22 accent circle holding the bullet's check mark.
class BulletMark : public QWidget {
 public:
  BulletMark() { setFixedSize(22, 22); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    (void)event;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::withOpacity(ui::argb(colors::accent), 0.18));
    painter.drawEllipse(QRectF(rect()));
    ui::paintIcon(painter, QRectF(rect()), ui::icon::checkRounded, 15, ui::argb(colors::accent));
  }
};

// A text whose height follows its width. Its minimum height is left out of
// the column's minimum, which would count every text at its narrowest: the
// scroll area sizes the column by its height for the width it has.
ui::Text* textBlock() {
  auto* text = new ui::Text;
  text->setMinimumHeight(1);
  return text;
}

}  // namespace

IntroSlideView::IntroSlideView(Hero hero, int bullets, const ui::Animation* clock, QWidget* parent)
    : QScrollArea(parent) {
  // Not a tab stop: the page's buttons are.
  setFocusPolicy(Qt::NoFocus);
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setAutoFillBackground(false);
  // A slim scroll bar that suits the dark page.
  verticalScrollBar()->setStyleSheet(QStringLiteral(
      "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; }"
      "QScrollBar::handle:vertical { background: rgba(138, 143, 168, 90); border-radius: 3px; min-height: 24px; }"
      "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
      "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(32, 16, 32, 16);
  column->setSpacing(0);
  column->addStretch(1);
  illustration_ = new IntroIllustration(hero, clock);
  column->addWidget(illustration_);
  column->addSpacing(28 - static_cast<int>(kShadowRoom));
  title_ = textBlock();
  column->addWidget(title_);
  column->addSpacing(16);
  body_ = textBlock();
  column->addWidget(body_);
  if (bullets > 0) column->addSpacing(20);
  for (int index = 0; index < bullets; ++index) {
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new BulletMark, 0, Qt::AlignVCenter);
    auto* text = textBlock();
    text->setObjectName(QStringLiteral("intro_bullet_%1").arg(index));
    row->addWidget(text, 1, Qt::AlignVCenter);
    column->addLayout(row);
    column->addSpacing(12);
    bullets_.push_back(text);
  }
  column->addStretch(1);
  setWidget(content);
  // setWidget turns the fill on; the page's dark background shows through.
  content->setAutoFillBackground(false);
}

void IntroSlideView::setSlide(const IntroSlide& slide) {
  title_->setStyle(titleStyle());
  title_->setText(slide.title);
  body_->setStyle(bodyStyle());
  body_->setText(slide.body);
  for (std::size_t index = 0; index < bullets_.size(); ++index) {
    bullets_[index]->setStyle(bulletStyle());
    bullets_[index]->setText(slide.bullets.value(static_cast<qsizetype>(index)));
  }
}

}  // namespace quenvex::screens::intro
