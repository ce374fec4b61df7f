#pragma once
// The tweaks sheet's own pieces: its wide action button, the carrier
// override's segmented control, and the dark server-groups panel with the
// summary of the group the tunnel uses.
#include <functional>
#include <optional>
#include <vector>

#include <QStringList>
#include <QWidget>

#include "services/app_state.h"
#include "ui/buttons.h"

class QLabel;
class QStackedLayout;

namespace quenvex::ui {
class Icon;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

struct ServerGroupsDebugInfo;

// A filled button 54 high, white on `colour`, radius 16, label 15 bold,
// icon 20; a white 18 × 18 spinner in place of the icon while busy.
ui::Button* makeTweakButton(const QString& key, char32_t icon, QColor colour);

// "VLESS carrier override", its description and a single-choice segmented
// control (Follow server, HTTP/2, QUIC): exactly one segment is selected.
class CarrierOverrideControl : public QWidget {
  Q_OBJECT
 public:
  explicit CarrierOverrideControl(QWidget* parent = nullptr);
  void setValue(app::VlessCarrierOverride value);
  app::VlessCarrierOverride value() const { return value_; }
  // The segment of `value` (keys "tweak_vless_carrier_override_<wire>").
  ui::Button* segment(app::VlessCarrierOverride value) const;

 signals:
  // A segment other than the selected one was chosen.
  void changed(app::VlessCarrierOverride value);

 private:
  class Segments;
  app::VlessCarrierOverride value_ = app::VlessCarrierOverride::followServer;
  Segments* segments_;
  std::vector<std::pair<app::VlessCarrierOverride, ui::Button*>> buttons_;
};

// The server-groups block: a spinner while loading, then the dark panel of
// the current group's summary, a copy button and the JSON, scrolling
// sideways. Without a result: "[]", no group, no copy button.
class ServerGroupsBlock : public QWidget {
  Q_OBJECT
 public:
  explicit ServerGroupsBlock(std::function<void(const QString&)> onCopy, QWidget* parent = nullptr);
  void showLoading();
  // Null (or an empty text): the load gave nothing.
  void showResult(const std::optional<ServerGroupsDebugInfo>& info);
  void setCopyTooltip(const QString& tooltip);

 private:
  std::function<void(const QString&)> onCopy_;
  QString copied_;
  QStackedLayout* stack_;
  QWidget* loading_;
  QWidget* panel_;
  ui::Icon* summaryIcon_;
  ui::Text* summaryTitle_;
  QLabel* servers_;
  ui::Button* copy_;
  QLabel* json_;
};

}  // namespace quenvex::screens
