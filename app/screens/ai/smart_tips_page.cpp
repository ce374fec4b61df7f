/*
 * Builds the Smart Tips page. It has a scroll area whose content is sized by hand to the
 * viewport's width, holding a capped, centred column with the how-it-works card and one card per
 * entry of smartTips(). A collapsing app bar is a child of the page rather than of the scrolled
 * content, so it stays pinned. Scrolling, viewport resizes and moves, and page resizes all end in
 * placeAppBar, which lines the bar up over the column and passes the scroll offset to collapseTo.
 * A tip's Use Prompt button reaches usePrompt, which pushes a ChatPage with that prompt.
 */
#include "screens/ai/smart_tips_page.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "screens/ai/chat_page.h"
#include "ui/buttons.h"
#include "ui/detach.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/painters.h"
#include "ui/responsive_center.h"
#include "ui/style.h"
#include "ui/tap_guard.h"
#include "ui/text.h"

namespace quenvex::screens {

namespace {

constexpr quint32 kTipsAccent = 0xFF6B63C8;
constexpr quint32 kTipsTitle = 0xFF2D2D4E;
constexpr quint32 kTipsSecondary = 0xFF666688;
constexpr quint32 kTipsBackground = 0xFFF7F7FC;

// Every text on this page is set to read left to right whatever the window's layout direction,
// matching its fixed English strings.
ui::Text* tipsText(const QString& text, ui::TextStyle style) {
  auto* label = new ui::Text(text, style);
  label->setReadingDirection(Qt::LeftToRight);
  return label;
}

// A square of side `size` with the accent colour at `alpha` opacity as its fill and the
// accent-coloured icon centred in it; the header uses a 56-pixel tile and each tip card a 40-pixel
// one.
QWidget* iconTile(char32_t codePoint, int size, double iconSize, double alpha, double radius) {
  auto* tile = new ui::DecoratedBox;
  tile->setFixedSize(size, size);
  tile->setFill(ui::withOpacity(ui::argb(kTipsAccent), alpha));
  tile->setCorners(ui::Corners::all(radius));
  auto* layout = new QHBoxLayout(tile);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ui::Icon(codePoint, iconSize, ui::argb(kTipsAccent)), 0, Qt::AlignCenter);
  return tile;
}

// The header: gradient, icon tile, title and subtitle at its bottom.
class TipsHeader : public QWidget {
 public:
  // The height is fixed at the expanded bar height, and the stretch above the row keeps the icon
  // and texts at the bottom, the part the bar clips as it shortens.
  TipsHeader() {
    setFixedHeight(SmartTipsPage::kExpandedBarHeight);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(tipsText(QStringLiteral("Smart Tips"), {.color = ui::argb(kTipsTitle), .size = 28, .weight = 800}));
    texts->addWidget(tipsText(QStringLiteral("Ideas for background work your Quenvex AI Backend can handle through OpenClaw."),
                              {.color = ui::argb(kTipsSecondary), .size = 14, .lineHeight = 1.35}));
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(iconTile(0xF03A0, 56, 30, 0.12, 16), 0, Qt::AlignBottom);
    row->addLayout(texts, 1);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 18);
    column->addStretch(1);
    column->addLayout(row);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::gradientBrush({Qt::white, ui::argb(0xFFECEBFF), {0, 0}, {0, 1}}, rect()));
  }
};

QWidget* howItWorksCard() {
  auto* card = new ui::DecoratedBox;
  card->setObjectName(QStringLiteral("smart_tips_how_it_works"));
  card->setFill(Qt::white);
  card->setCorners(ui::Corners::all(8));
  card->setBorder(ui::Border{ui::argb(0xFFE7E4F8), 1});
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(12);
  row->addWidget(new ui::Icon(0xF012B, 22, ui::argb(kTipsAccent)), 0, Qt::AlignTop);
  row->addWidget(tipsText(QStringLiteral("Pick a starting point, review the prompt, then send it to AI Assistant. You stay in "
                                         "control before any work begins."),
                          {.color = ui::argb(kTipsSecondary), .size = 13, .lineHeight = 1.45}),
                 1);
  return card;
}

// `first` swaps the grey border for an accent one and adds the Example badge, `index` numbers the
// card's and button's object names, and `use` receives the tip's prompt on a click.
QWidget* tipCard(const SmartTip& tip, bool first, int index, std::function<void(QString)> use) {
  auto* card = new ui::DecoratedBox;
  card->setObjectName(QStringLiteral("smart_tip_%1").arg(index));
  card->setFill(Qt::white);
  card->setCorners(ui::Corners::all(8));
  card->setBorder(ui::Border{first ? ui::withOpacity(ui::argb(kTipsAccent), 0.32) : ui::argb(0xFFEAEAF4), 1});
  card->setShadow(ui::BoxShadow{ui::withOpacity(Qt::black, 0.04), QPointF(0, 6), 18});

  auto* titleLine = new QHBoxLayout;
  titleLine->setSpacing(8);
  titleLine->addWidget(tipsText(QString::fromUtf8(tip.title), {.color = ui::argb(kTipsTitle), .size = 16, .weight = 700}));
  if (first) {
    auto* badge = new ui::DecoratedBox;
    badge->setObjectName(QStringLiteral("smart_tip_badge"));
    badge->setFill(ui::withOpacity(ui::argb(kTipsAccent), 0.10));
    badge->setCorners(ui::Corners::all(999));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(8, 4, 8, 4);
    badgeLayout->addWidget(tipsText(QStringLiteral("Example"), {.color = ui::argb(kTipsAccent), .size = 11, .weight = 700}));
    titleLine->addWidget(badge, 0, Qt::AlignVCenter);
  }
  titleLine->addStretch(1);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addLayout(titleLine);
  texts->addWidget(tipsText(QString::fromUtf8(tip.description), {.color = ui::argb(kTipsSecondary), .size = 13, .lineHeight = 1.35}));
  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(iconTile(tip.icon, 40, 22, 0.10, 8), 0, Qt::AlignVCenter);
  top->addLayout(texts, 1);

  auto* promptBox = new ui::DecoratedBox;
  promptBox->setFill(ui::argb(0xFFF7F6FF));
  promptBox->setCorners(ui::Corners::all(8));
  auto* promptLayout = new QVBoxLayout(promptBox);
  promptLayout->setContentsMargins(12, 12, 12, 12);
  promptLayout->addWidget(tipsText(QString::fromUtf8(tip.prompt), {.color = ui::argb(kTipsTitle), .size = 13, .lineHeight = 1.45}));

  auto* button = new ui::Button;
  button->setObjectName(QStringLiteral("smart_tip_use_%1").arg(index));
  ui::ButtonStyle style;
  style.foreground = ui::argb(kTipsAccent);
  style.label = {.size = 14, .weight = 700};
  style.iconSize = 18;
  style.radius = 20;
  style.height = 40;
  style.padding = QMargins(12, 0, 12, 0);
  button->setButtonStyle(style);
  button->setIcon(0xF57A);
  button->setText(QStringLiteral("Use Prompt"));
  // The prompt is converted once and captured by value, so each click handler holds its own
  // QString of the text.
  const QString prompt = QString::fromUtf8(tip.prompt);
  QObject::connect(button, &QAbstractButton::clicked, button, [use, prompt] { use(prompt); });

  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  column->addLayout(top);
  column->addSpacing(14);
  column->addWidget(promptBox);
  column->addSpacing(12);
  column->addWidget(button, 0, Qt::AlignRight);
  return card;
}

}  // namespace

// Over the header while the bar collapses: the page's colour at the alpha
// the header has faded by (the same as fading the header over that colour,
// without drawing the header's texts through an effect).
class TipsHeaderVeil : public QWidget {
 public:
  // The veil ignores the mouse, so it never takes a press meant for what lies beneath it.
  explicit TipsHeaderVeil(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
  void setAlpha(double alpha) {
    // Skips the repaint while the alpha is unchanged, as over the whole first half of the
    // collapse, where it stays 0.
    if (alpha == alpha_) return;
    alpha_ = alpha;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (alpha_ <= 0) return;
    QPainter painter(this);
    painter.fillRect(rect(), ui::withOpacity(ui::argb(kTipsBackground), alpha_));
  }

 private:
  double alpha_ = 0;
};

// The collapsing app bar: the header as its flexible space, moving up at a
// quarter of the collapse (parallax) and fading out over its last half into
// the page's colour; the back button stays in its leading corner.
class SmartTipsAppBar : public QWidget {
 public:
  // header_ is created before veil_ in declaration order and reparented here, which stacks it
  // above the veil; raising the veil and then the back button restores the order header, veil,
  // button from bottom to top.
  explicit SmartTipsAppBar(QWidget* parent) : QWidget(parent), header_(new TipsHeader), veil_(new TipsHeaderVeil(this)) {
    setObjectName(QStringLiteral("smart_tips_app_bar"));
    header_->setParent(this);
    veil_->raise();
    back_ = new ui::Button(this);
    back_->setObjectName(QStringLiteral("smart_tips_back"));
    ui::ButtonStyle style;
    style.foreground = ui::argb(kTipsTitle);
    style.iconSize = 24;
    style.radius = 20;
    style.height = 40;
    back_->setButtonStyle(style);
    back_->setIcon(ui::icon::arrowBack);
    back_->setFixedSize(40, 40);
    back_->raise();
  }

  ui::Button* back() const { return back_; }

  // `offset`: how far the content has scrolled.
  void collapseTo(int offset) {
    constexpr int expanded = SmartTipsPage::kExpandedBarHeight;
    constexpr int collapsed = SmartTipsPage::kCollapsedBarHeight;
    constexpr double range = expanded - collapsed;
    // With 168 expanded and 56 collapsed, the range is 112: offset 0 gives extent 168 and t 0,
    // offset 84 gives extent 84 and t 0.75, and any offset of 112 or more pins extent at 56 and t
    // at 1.
    const int extent = std::clamp(expanded - offset, collapsed, expanded);
    const double t = (expanded - extent) / range;  // 0 open .. 1 collapsed
    // Here 1 - 56/112 = 0.5, so the veil stays clear for the first half and its alpha climbs from
    // 0 to 1 over the second: at t 0.75 it is (0.75 - 0.5) / 0.5 = 0.5.
    const double fadeStart = std::max(0.0, 1.0 - collapsed / range);
    veil_->setAlpha(std::clamp((t - fadeStart) / (1.0 - fadeStart), 0.0, 1.0));
    // The header keeps its full height and rises by range/4 × t, 28 pixels at full collapse, while
    // the bar shrinks to extent and clips the rest.
    header_->setGeometry(0, -static_cast<int>(std::lround(range / 4 * t)), width(), expanded);
    resize(width(), extent);
    veil_->setGeometry(rect());
    placeBack();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::argb(kTipsBackground));
  }
  // Only the header's width follows the bar; it keeps its expanded height and the vertical offset
  // collapseTo gave it.
  void resizeEvent(QResizeEvent*) override {
    header_->resize(width(), header_->height());
    veil_->setGeometry(rect());
    placeBack();
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LayoutDirectionChange) placeBack();
  }

 private:
  // The toolbar's leading corner: left, right in a right-to-left window.
  void placeBack() {
    // The button sits 8 pixels from the leading edge and is centred in the collapsed height, (56 -
    // 40) / 2 = 8 from the top, so it stays put as the bar shrinks.
    const int x = layoutDirection() == Qt::RightToLeft ? width() - 8 - back_->width() : 8;
    back_->move(x, (SmartTipsPage::kCollapsedBarHeight - back_->height()) / 2);
  }

  TipsHeader* header_;
  TipsHeaderVeil* veil_;
  ui::Button* back_;
};

// The list is built once on the first call and returned by reference; its order is the display
// order, and only the first entry gets the Example badge.
const std::vector<SmartTip>& smartTips() {
  static const std::vector<SmartTip> tips{
      {0xF585, "Amazon returns", "Track return windows, refund updates, and next actions.",
       "Watch my Amazon returns and refund updates. Check once a day, summarize anything that changed, and tell me if I "
       "need to take action."},
      {0xF00BE, "Price watch", "Monitor product pages and report meaningful changes.",
       "Watch the product pages I share with you. Check them once a day, summarize price or stock changes, and flag "
       "anything worth acting on."},
      {0xF8A7, "Inbox triage", "Turn recurring emails into a focused daily brief.",
       "Review the inbox sources I connect for order, billing, and support updates. Send me a daily summary with urgent "
       "items first."},
      {0xF0314, "Renewal reminders", "Keep subscriptions and trial deadlines from slipping by.",
       "Track upcoming renewals and trial expirations from the sources I share. Give me a weekly summary and call out "
       "anything due in the next 7 days."},
      {0xF89F, "Research digest", "Follow a topic and summarize changes on a schedule.",
       "Follow the topic and sources I give you. Check for updates each weekday and send a concise summary of what "
       "changed and why it matters."},
  };
  return tips;
}

SmartTipsPage::SmartTipsPage(QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)), content_(new QWidget), column_(new QWidget), bar_(new SmartTipsAppBar(this)) {
  setObjectName(QStringLiteral("smart_tips_page"));
  column_->setObjectName(QStringLiteral("smart_tips_list"));
  auto* cards = new QVBoxLayout(column_);
  cards->setContentsMargins(20, 12, 20, 32);
  cards->setSpacing(12);
  cards->addWidget(howItWorksCard());
  // The guard makes a click that arrives after the page is destroyed do nothing.
  QPointer<SmartTipsPage> self(this);
  const auto use = [self](QString prompt) {
    if (self) self->usePrompt(prompt);
  };
  for (std::size_t i = 0; i < smartTips().size(); ++i) cards->addWidget(tipCard(smartTips()[i], i == 0, static_cast<int>(i), use));
  cards->addStretch(1);  // any room left goes below the cards, not into them
  // The column is placed in content_ without a layout, so layOutContent alone decides its position
  // and size.
  column_->setParent(content_);

  scroll_->setObjectName(QStringLiteral("smart_tips_scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // The page sizes the content itself: a scroll area that sizes it takes the
  // widest unwrapped text as its least width.
  scroll_->setWidgetResizable(false);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);  // scrolls even when everything fits
  scroll_->setWidget(content_);
  scroll_->viewport()->setAutoFillBackground(false);
  content_->setAutoFillBackground(false);
  scroll_->viewport()->installEventFilter(this);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, &SmartTipsPage::placeAppBar);

  // Raising the bar keeps it above the scroll area, so the cards scroll underneath it.
  bar_->raise();
  connect(bar_->back(), &QAbstractButton::clicked, this, [this] {
    // Pops only while this page is the navigator's current route, so a click cannot pop another
    // page that lies on top.
    if (auto* navigator = ui::Navigator::of(this); navigator && navigator->isCurrent(this)) navigator->pop();
  });
}

// A press while another route covers this page is ignored; otherwise the pushed ChatPage's result
// goes to ui::detach, labelled with this page's name.
void SmartTipsPage::usePrompt(const QString& prompt) {
  if (!ui::isTopRoute(this)) return;
  if (auto* navigator = ui::Navigator::of(this)) ui::detach(navigator->push(new ChatPage(prompt)), QStringLiteral("SmartTipsPage"));
}

void SmartTipsPage::layOutContent() {
  const int width = scroll_->viewport()->width();
  const int columnWidth = std::min(width, ui::kChatMaxWidth);
  // The height comes from the layout's height-for-width, so wrapped texts get the lines they need
  // at the capped width.
  const int columnHeight = column_->layout()->heightForWidth(columnWidth);
  // The expanded bar lies over the top of the content and scrolls with it.
  column_->setGeometry((width - columnWidth) / 2, kExpandedBarHeight, columnWidth, columnHeight);
  // The content is exactly as wide as the view, so nothing scrolls sideways; its height is 168
  // plus the column's height.
  content_->resize(width, kExpandedBarHeight + columnHeight);
  placeAppBar();
}

void SmartTipsPage::placeAppBar() {
  // Over the column; the view starts right of the scroll bar in a
  // right-to-left window.
  const QWidget* view = scroll_->viewport();
  const int columnWidth = std::min(view->width(), ui::kChatMaxWidth);
  // In a left-to-right window, a viewport 100 pixels wider than the cap puts the bar 50 pixels in
  // from the viewport's left edge, directly over the column.
  const int left = view->mapTo(this, QPoint(0, 0)).x() + (view->width() - columnWidth) / 2;
  bar_->setGeometry(left, 0, columnWidth, bar_->height());
  bar_->collapseTo(scroll_->verticalScrollBar()->value());
}

void SmartTipsPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The scroll area fills the page, and layOutContent runs here as well as from the viewport's own
  // resize event.
  scroll_->setGeometry(rect());
  layOutContent();
}

bool SmartTipsPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_->viewport()) {
    if (event->type() == QEvent::Resize) layOutContent();
    // In a right-to-left window the scroll bar, and so the view, moves.
    if (event->type() == QEvent::Move) placeAppBar();
  }
  return QWidget::eventFilter(watched, event);
}

void SmartTipsPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The viewport and content draw no background, so this fill, the same colour as the bar's base
  // and the veil, shows behind the cards.
  painter.fillRect(rect(), ui::argb(kTipsBackground));
}

}  // namespace quenvex::screens
