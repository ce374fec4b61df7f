/*
 * Supplies the home sheet's AI, Skills and Settings tab bodies by constructing the AI area's
 * widgets, passing the Skills section its callback.
 */
#include <QWidget>

#include "screens/ai/ai_card.h"
#include "screens/ai/settings_section.h"
#include "screens/ai/skills_section.h"
#include "screens/home/home_entry_points.h"

namespace quenvex::screens {

QWidget* buildAiTab() { return new AiCard; }

QWidget* buildSkillsTab(std::function<void()> openAiBackend) { return new SkillsSection(std::move(openAiBackend)); }

QWidget* buildSettingsTab() { return new SettingsSection; }

}  // namespace quenvex::screens
