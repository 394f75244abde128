/*
 * Maps each settings tab to its raw number, its translated label and its symbol name, switching on
 * the enum value rather than on the order of the tabs on screen.
 */
#include "Views/Settings/SettingsTab.h"

#include <QCoreApplication>

namespace pinlet {

std::optional<SettingsTab> settingsTabFromRawValue(int rawValue) {
    // The range matches the five cases, 0 for general through 4 for about, so 5 or -1 give
    // nothing.
    if (rawValue < 0 || rawValue > 4)
        return std::nullopt;
    return static_cast<SettingsTab>(rawValue);
}

QString labelText(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        // Every label is looked up in the "SettingsView" translation context, so the translations
        // for all five are kept under that one context.
        return QCoreApplication::translate("SettingsView", "General");
    case SettingsTab::status:
        return QCoreApplication::translate("SettingsView", "Status");
    case SettingsTab::permissions:
        return QCoreApplication::translate("SettingsView", "Permissions");
    case SettingsTab::logs:
        return QCoreApplication::translate("SettingsView", "Logs");
    case SettingsTab::about:
        return QCoreApplication::translate("SettingsView", "About");
    }
    // Only a value outside the five cases reaches here, and it gives an empty string.
    return {};
}

QString symbolName(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    case SettingsTab::status:
        return QStringLiteral("gauge");
    case SettingsTab::permissions:
        return QStringLiteral("lock.shield");
    case SettingsTab::logs:
        return QStringLiteral("doc.text");
    case SettingsTab::about:
        return QStringLiteral("info.circle");
    }
    return {};
}

} // namespace pinlet
