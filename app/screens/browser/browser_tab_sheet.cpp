#include "screens/browser/browser_tab_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "l10n/l10n.h"
#include "screens/browser/browser_address_bar.h"
#include "screens/browser/browser_look.h"
#include "ui/buttons.h"
#include "ui/icons.h"
#include "ui/overlays.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {
namespace {

constexpr QSize kThumbnailSize{72, 48};
constexpr int kSheetRadius = 28;
constexpr int kMaxHeight = 520;

// A row of the sheet: rounded, tinted when it is the visible tab, and a tap
// anywhere outside its close button chooses it.
class BrowserTabRow : public QWidget {
 public:
  BrowserTabRow(bool selected, std::function<void()> onTap) : selected_(selected), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!selected_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::argb(browser_look::selectedRow));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onTap_();
  }

 private:
  bool selected_;
  std::function<void()> onTap_;
};

}  // namespace

BrowserTabThumbnail::BrowserTabThumbnail(QByteArray jpeg, QWidget* parent) : QWidget(parent) {
  setFixedSize(kThumbnailSize);
  if (!jpeg.isEmpty()) picture_.loadFromData(jpeg, "JPEG");
}

void BrowserTabThumbnail::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF box(rect());
  QPainterPath clip;
  clip.addRoundedRect(box, 8, 8);
  painter.setClipPath(clip);
  if (picture_.isNull()) {
    painter.fillRect(box, ui::argb(browser_look::surfaceContainerHighest));
    ui::paintIcon(painter, box, browser_look::iconPage, 22, ui::argb(browser_look::onSurfaceMuted));
    return;
  }
  // Cover: the smaller scale that fills the box, centred, the rest cut off.
  const QSizeF scaled = QSizeF(picture_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
  const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2, scaled.width(),
                      scaled.height());
  painter.drawImage(target, picture_);
}

BrowserTabSheet::BrowserTabSheet(Source source, QWidget* parent) : QWidget(parent), source_(std::move(source)) {
  setObjectName(QStringLiteral("browser_tab_sheet"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 22, 16, 16);
  outer->setSpacing(0);
  auto* list = new QWidget;
  rows_ = new QVBoxLayout(list);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(10);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("browser_tab_list"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  scroll->setWidget(list);
  outer->addWidget(scroll);
  rebuild();
}

int BrowserTabSheet::rowCount() const { return static_cast<int>(source_.tabs().size()); }

QWidget* BrowserTabSheet::makeRow(int index, const BrowserTab& tab, bool selected) {
  QPointer<BrowserTabSheet> sheet(this);
  auto* row = new BrowserTabRow(selected, [sheet, index] {
    if (!sheet) return;
    auto select = sheet->source_.selectTab;
    ui::closeOverlay(sheet);
    select(index);
  });
  row->setObjectName(QStringLiteral("browser_tab_row_%1").arg(index));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(8, 8, 8, 8);
  line->setSpacing(16);
  line->addWidget(new BrowserTabThumbnail(tab.thumbnail));

  auto* words = new QVBoxLayout;
  words->setSpacing(2);
  auto* title = new ui::Text(tab.title, ui::TextStyle{.color = ui::argb(browser_look::onSurface), .size = 16});
  title->setObjectName(QStringLiteral("browser_tab_title_%1").arg(index));
  title->setMaxLines(1);
  auto* address = new ui::Text(tab.url, ui::TextStyle{.color = ui::argb(browser_look::onSurfaceMuted), .size = 14});
  address->setObjectName(QStringLiteral("browser_tab_url_%1").arg(index));
  address->setMaxLines(1);
  // An address reads left to right in every language, set from the same
  // side as the title.
  address->setReadingDirection(Qt::LeftToRight);
  // The height the thumbnail leaves over is shared evenly above, between and
  // below the two lines.
  words->addStretch(1);
  words->addWidget(title);
  words->addStretch(1);
  words->addWidget(address);
  words->addStretch(1);
  line->addLayout(words, 1);

  auto* close = makeBrowserIconButton(browser_look::iconClose, QStringLiteral("browser_tab_close_%1").arg(index), 18);
  close->setFixedSize(36, 36);
  auto style = close->buttonStyle();
  style.border = ui::Border{ui::argb(browser_look::outline), 1};
  style.radius = 18;
  close->setButtonStyle(style);
  connect(close, &QAbstractButton::clicked, this, [this, index] {
    source_.closeTab(index);
    rebuild();
  });
  line->addWidget(close);
  rowTexts_.push_back(RowTexts{.title = tab.title.isEmpty() ? title : nullptr, .close = close});
  return row;
}

void BrowserTabSheet::rebuild() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  rowTexts_.clear();
  const auto& tabs = source_.tabs();
  const int active = source_.activeIndex();
  for (int i = 0; i < static_cast<int>(tabs.size()); ++i) rows_->addWidget(makeRow(i, tabs[i], i == active));

  auto* add = new ui::Button;
  add->setObjectName(QStringLiteral("browser_sheet_new_tab"));
  add->setButtonStyle(ui::ButtonStyle{
      .foreground = ui::argb(browser_look::accent),
      .label = ui::TextStyle{.size = 14, .weight = 500},
      .iconSize = 18,
      .radius = 20,
      .border = ui::Border{ui::argb(browser_look::outline), 1},
      .padding = QMargins(16, 10, 24, 10),
      .fullWidth = true,
  });
  add->setIcon(browser_look::iconAdd);
  newTab_ = add;
  QPointer<BrowserTabSheet> sheet(this);
  connect(add, &QAbstractButton::clicked, this, [sheet] {
    if (!sheet) return;
    auto newTab = sheet->source_.newTab;
    ui::closeOverlay(sheet);
    newTab();
  });
  rows_->addWidget(add);
  rows_->addStretch(1);
  retranslate();
}

// Tall enough for every row as its texts lay out (a Persian line is taller
// than an English one), up to a cap past which the rows scroll.
QSize BrowserTabSheet::sizeHint() const {
  const QMargins margins = layout()->contentsMargins();
  const int height = margins.top() + rows_->sizeHint().height() + margins.bottom();
  return {QWidget::sizeHint().width(), qMin(height, kMaxHeight)};
}

void BrowserTabSheet::retranslate() {
  const auto texts = l10n(this);
  for (const RowTexts& row : rowTexts_) {
    if (row.title) row.title->setText(texts->browserNewTab());
    row.close->setToolTip(texts->browserCloseTab());
  }
  newTab_->setText(texts->browserNewTab());
  // The rows' heights change with their texts and their language's font.
  updateGeometry();
}

// Built before it joins the window, which sends this event then too: the
// texts are the window's from the first frame.
void BrowserTabSheet::changeEvent(QEvent* event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void BrowserTabSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(0, 0, width(), height() + kSheetRadius), kSheetRadius, kSheetRadius);
  painter.drawPath(panel);
  painter.setBrush(ui::argb(0xFFE0E0E0));
  painter.drawRoundedRect(QRectF((width() - 36) / 2.0, 10, 36, 4), 2, 2);
}

}  // namespace quenvex::screens
