#pragma once
// The tab sheet: one row per tab (thumbnail, title or "New tab", address,
// close button) and a last "New tab" button. Closing a tab rebuilds the sheet
// in place; choosing a row or "New tab" closes the sheet first. Its texts
// follow the window's language.
#include <functional>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include "screens/browser/browser_tab.h"

class QVBoxLayout;

namespace quenvex::ui {
class Button;
class Text;
}  // namespace quenvex::ui

namespace quenvex::screens {

// A 72 × 48 picture of the tab with rounded corners: its screenshot scaled to
// cover the box, or a page icon on a plain fill when there is none.
class BrowserTabThumbnail : public QWidget {
  Q_OBJECT
 public:
  explicit BrowserTabThumbnail(QByteArray jpeg, QWidget* parent = nullptr);
  bool hasPicture() const { return !picture_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

class BrowserTabSheet : public QWidget {
  Q_OBJECT
 public:
  struct Source {
    std::function<const std::vector<BrowserTab>&()> tabs;
    std::function<int()> activeIndex;
    std::function<void(int)> closeTab;
    std::function<void(int)> selectTab;
    std::function<void()> newTab;
  };

  explicit BrowserTabSheet(Source source, QWidget* parent = nullptr);
  void rebuild();
  int rowCount() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* makeRow(int index, const BrowserTab& tab, bool selected);
  void retranslate();

  // The texts of the current rows that come from the language table.
  struct RowTexts {
    ui::Text* title;  // "New tab" for a tab without a title, else null
    QWidget* close;   // its tooltip
  };

  Source source_;
  QVBoxLayout* rows_;
  std::vector<RowTexts> rowTexts_;
  ui::Button* newTab_ = nullptr;
};

}  // namespace quenvex::screens
