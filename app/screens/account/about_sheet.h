#pragma once
// The application's version and the ways to reach customer service and the
// legal pages, opened through the desktop; when nothing opens them the sheet
// says so in a snack bar and stays open.
#include <QString>
#include <QUrl>

#include "screens/account/account_sheet_panel.h"

namespace quenvex::ui {
class Text;
}

namespace quenvex::screens {

namespace settings {
class Panel;
}

class AboutSheet : public AccountSheetPanel {
  Q_OBJECT
 public:
  explicit AboutSheet(QWidget* parent = nullptr);

  // "1.4.2 (57)": the package's version and build number.
  static QString versionText(const QString& version, const QString& buildNumber);
  // The mailto address with the subject as its only query item.
  static QUrl supportMailto(const QString& address, const QString& subject);
  static QUrl legalPage(const QString& path);

 protected:
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void retranslate();
  void openTermsOfUse();
  void openPrivacyPolicy();
  void emailSupport();

  ui::Text* title_;
  ui::Text* subtitle_;
  settings::Panel* panel_;
};

}  // namespace quenvex::screens
