#pragma once

#include <QString>

#include <array>
#include <optional>

namespace pinlet {

// The tabs of the settings window. The raw values follow the order in which the cases were
// declared, not the order of the tabs on screen: Permissions is shown second but is 2, Status
// third but is 1. Stored values and the tab tags rely on these numbers.
enum class SettingsTab : int { general = 0, status = 1, permissions = 2, logs = 3, about = 4 };

// The tabs in their order on screen.
inline constexpr std::array<SettingsTab, 5> settingsTabsInDisplayOrder{
    SettingsTab::general, SettingsTab::permissions, SettingsTab::status, SettingsTab::logs,
    SettingsTab::about};

constexpr int rawValue(SettingsTab tab) {
    return static_cast<int>(tab);
}
// 0 to 4 give their tab; any other value gives nothing.
std::optional<SettingsTab> settingsTabFromRawValue(int rawValue);

QString labelText(SettingsTab tab);
// The name of the tab's symbol in the artwork set.
QString symbolName(SettingsTab tab);

} // namespace pinlet
