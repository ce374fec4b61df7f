#include <QWidget>

#include "screens/home/home_entry_points.h"

namespace quenvex::screens {

// The AI card, skills section and settings section come with the assistant's
// screens; until then their tabs are empty.
QWidget* buildAiTab() { return new QWidget; }

QWidget* buildSkillsTab(std::function<void()> openAiBackend) {
  (void)openAiBackend;
  return new QWidget;
}

QWidget* buildSettingsTab() { return new QWidget; }

}  // namespace quenvex::screens
