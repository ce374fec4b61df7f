/*
 * Builds the tweaks sheet's own widgets: a factory for the wide filled action buttons, a
 * three-segment control and a block that swaps between a spinner and a dark JSON panel.
 * CarrierOverrideControl keeps its selection in value_; setValue restyles every segment, equalises
 * their widths and repaints the Segments frame, which reads the owner's buttons_ and value_
 * directly. A click on an unselected segment calls setValue and then emits changed.
 * ServerGroupsBlock keeps the last shown JSON in copied_, so the copy button hands exactly that
 * text to the onCopy callback, while showLoading and showResult choose the stacked page.
 */
#include "screens/account/tweaks_parts.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "screens/account/settings_parts.h"
#include "screens/account/tweaks_sheet.h"
#include "ui/icons.h"
#include "ui/painters.h"
#include "ui/spinner.h"
#include "ui/style.h"
#include "ui/text.h"

namespace quenvex::screens {

namespace {

constexpr quint32 kPanelDark = 0xFF171A22;
constexpr quint32 kPanelDivider = 0xFF252A36;
constexpr quint32 kJsonColour = 0xFFE7EAF2;
constexpr quint32 kCurrentGroupGreen = 0xFF8BE0A4;
constexpr char32_t kTweakCopyIcon = 63084;
constexpr char32_t kNoGroupIcon = 63509;
constexpr char32_t kGroupIcon = 63029;
constexpr double kSegmentRadius = 16;

// Returns a mouse-selectable label in a monospace face: the family name asks for "monospace" and
// the style hint lets font matching fall back to any fixed-pitch face. The pixel size is
// truncated, so 11.5 would become 11.
QLabel* monospaceLabel(double size, QColor colour) {
  auto* label = new QLabel;
  QFont font(QStringLiteral("monospace"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(static_cast<int>(size));
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  // Rich text, because everything set on these labels goes through withLineHeight's HTML wrapper,
  // which must be rendered rather than shown as tags.
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setCursor(Qt::IBeamCursor);
  label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  return label;
}

// The text at a line height of 1.35, read left to right: kept as laid out
// (the JSON), or wrapped and placed at the start of a mirrored panel.
QString withLineHeight(const QString& text, bool preformatted = true, bool mirrored = false) {
  // A pre element keeps the text's spaces and line breaks, which the JSON layout needs; a div lets
  // the servers line wrap.
  const QString tag = preformatted ? QStringLiteral("pre") : QStringLiteral("div");
  const QString align = mirrored ? QStringLiteral("right") : QStringLiteral("left");
  // The args fill %1 with the tag, %2 with the escaped text and %3 with the alignment. For
  // example, "a<b", preformatted and not mirrored, becomes a pre element aligned left that holds
  // a&lt;b, so a name containing "<" cannot open a tag.
  return QStringLiteral("<%1 dir=\"ltr\" align=\"%3\" style=\"margin:0; line-height:135%;\">%2</%1>")
      .arg(tag, text.toHtmlEscaped(), align);
}

}  // namespace

ui::Button* makeTweakButton(const QString& key, char32_t icon, QColor colour) {
  auto* button = new ui::Button;
  // The key becomes the object name, which is how the sheet and its lookups find each button.
  button->setObjectName(key);
  ui::ButtonStyle style;
  style.fill = colour;
  style.foreground = Qt::white;
  // The toolkit's disabled look: the surface tints of a disabled filled button.
  style.disabledFill = QColor(0, 0, 0, 31);
  style.disabledForeground = QColor(0, 0, 0, 97);
  style.label = {.size = 15, .weight = 700};
  style.iconSize = 20;
  style.radius = 16;
  style.height = 54;
  style.fullWidth = true;
  style.spinnerSize = 18;
  style.spinnerStroke = 2;
  button->setButtonStyle(style);
  button->setIcon(icon);
  // Tab focus only: the button can be reached from the keyboard but takes no focus when clicked.
  button->setFocusPolicy(Qt::TabFocus);
  return button;
}

// The segments' frame: an outline around all three with dividers, the
// selected one filled with the accent.
class CarrierOverrideControl::Segments : public QWidget {
 public:
  explicit Segments(CarrierOverrideControl* owner) : owner_(owner) {}

 protected:
  // Order matters: fill the rounded outline white, clip to it so the selected segment's square
  // rectangle takes the rounded corners at either end, drop the clip, then stroke the outline and
  // the dividers on top.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-wide stroke lands on whole pixels inside the widget rather
    // than half outside it.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath outline = ui::roundedPath(box, ui::Corners::all(kSegmentRadius));
    painter.fillPath(outline, Qt::white);
    painter.save();
    painter.setClipPath(outline);
    // Button geometry is in this widget's coordinates because the segments' row layout is
    // installed on this widget.
    for (const auto& [value, button] : owner_->buttons_) {
      if (value == owner_->value_) painter.fillRect(button->geometry(), ui::argb(settings::kAccent));
    }
    painter.restore();
    painter.setPen(QPen(ui::argb(0xFF79747E), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
    for (std::size_t i = 1; i < owner_->buttons_.size(); ++i) {
      const QRect left = owner_->buttons_[i - 1].second->geometry();
      const QRect right = owner_->buttons_[i].second->geometry();
      // The divider sits in the middle of the gap between neighbours, whatever their order. For
      // example, left spans 0 to 99 and right 100 to 199: (100 + 99 + 1) / 2 = 100. With the row
      // mirrored, max and min pick the same two edges.
      const double x = (std::max(left.left(), right.left()) + std::min(left.right(), right.right()) + 1) / 2.0;
      painter.drawLine(QPointF(x, box.top()), QPointF(x, box.bottom()));
    }
  }

 private:
  CarrierOverrideControl* owner_;
};

// Segments is created with this control as its owner, and it reads buttons_ and value_ on every
// paint.
CarrierOverrideControl::CarrierOverrideControl(QWidget* parent) : QWidget(parent), segments_(new Segments(this)) {
  setObjectName(QStringLiteral("tweak_carrier_override_control"));
  segments_->setObjectName(QStringLiteral("tweak_vless_carrier_override"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Fixed English texts: they read left to right in a mirrored sheet too.
  auto* title = new ui::Text(QStringLiteral("VLESS carrier override"),
                             {.color = ui::argb(settings::kTitle), .size = 15, .weight = 700});
  title->setReadingDirection(Qt::LeftToRight);
  column->addWidget(title);
  column->addSpacing(4);
  auto* description = new ui::Text(QStringLiteral("Local diagnostic override for API, browser, and VPN traffic."),
                                    {.color = QColor(0, 0, 0, 138), .size = 12});
  description->setReadingDirection(Qt::LeftToRight);
  column->addWidget(description);
  column->addSpacing(10);
  // Leading alignment keeps the segments at their combined fixed width, at the start of the
  // column.
  column->addWidget(segments_, 0, Qt::AlignLeading);

  // The buttons are laid out inside segments_, so their geometry matches what paintEvent fills and
  // divides.
  auto* row = new QHBoxLayout(segments_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // This order sets both the on-screen order and the order of buttons_, which the dividers follow.
  const std::pair<app::VlessCarrierOverride, const char*> choices[] = {
      {app::VlessCarrierOverride::followServer, "Follow server"},
      {app::VlessCarrierOverride::forceHttp2, "HTTP/2"},
      {app::VlessCarrierOverride::forceQuic, "QUIC"},
  };
  for (const auto& [value, label] : choices) {
    auto* button = new ui::Button;
    button->setObjectName(QStringLiteral("tweak_vless_carrier_override_") + app::wireValue(value));
    button->setText(QString::fromLatin1(label));
    button->setFocusPolicy(Qt::TabFocus);
    row->addWidget(button);
    buttons_.emplace_back(value, button);
    // The value is captured by copy for each button. Clicking the selected segment returns early,
    // so changed never fires for the current value.
    connect(button, &QAbstractButton::clicked, this, [this, value] {
      if (value == value_) return;  // never an empty selection, nothing to change
      setValue(value);
      emit changed(value);
    });
  }
  // Styles and sizes the segments once at construction, for the default followServer.
  setValue(value_);
}

// Emits nothing, so the sheet's render can call it on every pass without starting another write.
void CarrierOverrideControl::setValue(app::VlessCarrierOverride value) {
  value_ = value;
  for (const auto& [choice, button] : buttons_) {
    ui::ButtonStyle style;
    style.foreground = choice == value_ ? QColor(Qt::white) : ui::argb(settings::kTitle);
    style.label = {.size = 14, .weight = 500};
    // Compact density: 40 less 2 × 4 of the standard segment's height.
    style.height = 32;
    style.padding = QMargins(14, 0, 14, 0);
    button->setButtonStyle(style);
  }
  // Every segment as wide as the widest.
  int widest = 0;
  for (const auto& entry : buttons_) {
    // Clears the minimum width left by the last setFixedWidth before reading the size hint.
    entry.second->setMinimumWidth(0);
    widest = std::max(widest, entry.second->sizeHint().width());
  }
  // For example, hints of 110, 70 and 60 give three segments 110 wide.
  for (const auto& entry : buttons_) entry.second->setFixedWidth(widest);
  // Repaints the frame because the filled segment may have moved.
  segments_->update();
}

// Linear search of the three pairs; null for a value not among them.
ui::Button* CarrierOverrideControl::segment(app::VlessCarrierOverride value) const {
  for (const auto& [choice, button] : buttons_) {
    if (choice == value) return button;
  }
  return nullptr;
}

// Two stacked pages: the spinner, added first and therefore current until showResult, and the dark
// panel.
ServerGroupsBlock::ServerGroupsBlock(std::function<void(const QString&)> onCopy, QWidget* parent)
    : QWidget(parent),
      onCopy_(std::move(onCopy)),
      stack_(new QStackedLayout(this)),
      loading_(new QWidget),
      summaryIcon_(new ui::Icon(kNoGroupIcon, 16, Qt::white)),
      summaryTitle_(new ui::Text),
      servers_(monospaceLabel(11, QColor(255, 255, 255, 153))),
      copy_(new ui::Button),
      json_(monospaceLabel(12, ui::argb(kJsonColour))) {
  setObjectName(QStringLiteral("tweak_server_groups"));
  stack_->setContentsMargins(0, 0, 0, 0);
  loading_->setFixedHeight(96);
  auto* loadingRow = new QVBoxLayout(loading_);
  loadingRow->addWidget(new ui::Spinner(36, 4, ui::argb(settings::kAccent)), 0, Qt::AlignCenter);
  stack_->addWidget(loading_);

  auto* panel = new ui::DecoratedBox;
  panel->setObjectName(QStringLiteral("tweak_server_groups_panel"));
  panel->setFill(ui::argb(kPanelDark));
  panel->setCorners(ui::Corners::all(12));
  panel_ = panel;
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* head = new QHBoxLayout;
  // The right margin is smaller than the left because the copy button brings its own padding of
  // 11.
  head->setContentsMargins(14, 10, 6, 4);
  head->setSpacing(0);
  auto* summary = new QVBoxLayout;
  summary->setSpacing(0);
  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  titleRow->addWidget(summaryIcon_);
  summaryTitle_->setObjectName(QStringLiteral("tweak_current_group"));
  summaryTitle_->setStyle({.color = ui::argb(kJsonColour), .size = 13, .weight = 700});
  // The summary is fixed English, so it reads left to right in a mirrored sheet too.
  summaryTitle_->setReadingDirection(Qt::LeftToRight);
  titleRow->addWidget(summaryTitle_, 1);
  summary->addLayout(titleRow);
  summary->addSpacing(4);
  servers_->setObjectName(QStringLiteral("tweak_current_servers"));
  servers_->setWordWrap(true);
  summary->addWidget(servers_);
  head->addLayout(summary, 1);
  copy_->setObjectName(QStringLiteral("tweak_copy_server_groups"));
  ui::ButtonStyle copyStyle;
  copyStyle.foreground = QColor(255, 255, 255, 179);
  copyStyle.iconSize = 18;
  copyStyle.padding = QMargins(11, 11, 11, 11);
  copyStyle.radius = 20;
  copy_->setButtonStyle(copyStyle);
  copy_->setIcon(kTweakCopyIcon);
  head->addWidget(copy_, 0, Qt::AlignTop);
  column->addLayout(head);

  auto* divider = new ui::DecoratedBox;
  divider->setFill(ui::argb(kPanelDivider));
  divider->setFixedHeight(1);
  column->addWidget(divider);

  // No vertical bar and a holder kept at its natural size, so long JSON lines scroll sideways
  // instead of wrapping and every line adds height.
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("tweak_server_groups_json"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidgetResizable(false);
  // Left to right, so the sideways scroll starts at the JSON's first column even in a mirrored
  // sheet.
  scroll->setLayoutDirection(Qt::LeftToRight);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setAutoFillBackground(false);
  auto* jsonHolder = new QWidget;
  jsonHolder->setAutoFillBackground(false);
  auto* jsonPad = new QVBoxLayout(jsonHolder);
  jsonPad->setContentsMargins(14, 12, 14, 14);
  jsonPad->addWidget(json_);
  jsonPad->setSizeConstraint(QLayout::SetFixedSize);
  scroll->setWidget(jsonHolder);
  jsonHolder->setAutoFillBackground(false);  // the dark panel shows through
  // The area's height follows the holder's, so the whole JSON shows and only the width scrolls.
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  column->addWidget(scroll);
  stack_->addWidget(panel_);

  // Hands copied_ to the callback; the button is hidden whenever copied_ is empty.
  connect(copy_, &QAbstractButton::clicked, this, [this] {
    if (onCopy_) onCopy_(copied_);
  });
}

void ServerGroupsBlock::showLoading() { stack_->setCurrentWidget(loading_); }

// A result counts only if it has non-empty pretty JSON. Otherwise, even a present index is
// ignored, and the panel shows "[]", "unavailable" and "No active tunnel context".
void ServerGroupsBlock::showResult(const std::optional<ServerGroupsDebugInfo>& info) {
  const bool usable = info && !info->prettyJson.isEmpty();
  const std::optional<qint64> index = usable ? info->currentIndex : std::nullopt;
  const QStringList servers = usable ? info->currentServers : QStringList();
  // Read at call time, so a later direction change shows only on the next showResult.
  const bool mirrored = layoutDirection() == Qt::RightToLeft;
  copied_ = usable ? info->prettyJson : QString();
  copy_->setVisible(usable);
  json_->setText(withLineHeight(usable ? info->prettyJson : QStringLiteral("[]")));
  if (index) {
    summaryIcon_->setCodePoint(kGroupIcon);
    summaryIcon_->setColor(ui::argb(kCurrentGroupGreen));
    // The index is shown from one: currentIndex 2 reads "Current group: #3".
    summaryTitle_->setText(QStringLiteral("Current group: #") + QString::number(*index + 1));
  } else {
    summaryIcon_->setCodePoint(kNoGroupIcon);
    summaryIcon_->setColor(QColor(255, 255, 255, 138));
    summaryTitle_->setText(QStringLiteral("Current group: unavailable"));
  }
  if (!servers.isEmpty()) {
    servers_->setText(withLineHeight(servers.join(QStringLiteral(", ")), false, mirrored));
  } else {
    // An index with no server labels reads "No servers found for active group"; no index at all
    // reads "No active tunnel context".
    servers_->setText(withLineHeight(index ? QStringLiteral("No servers found for active group")
                                           : QStringLiteral("No active tunnel context"),
                                     false, mirrored));
  }
  // Resizes the label so the fixed-size holder and the scroll area take the new JSON's extent.
  json_->adjustSize();
  stack_->setCurrentWidget(panel_);
  // The panel's height changes with the content, so the parent layout is asked to measure again.
  updateGeometry();
}

void ServerGroupsBlock::setCopyTooltip(const QString& tooltip) { copy_->setToolTip(tooltip); }

}  // namespace quenvex::screens
