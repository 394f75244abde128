#pragma once

#include "Views/Settings/SettingsTab.h"

#include <QWidget>

class QStackedWidget;
class QTabBar;

namespace pinlet {

class AboutSettingsView;
class AppStateManager;
class BrowserManager;
class GeneralSettingsView;
class LogsView;
class PermissionsView;
class StatusSettingsView;

// The settings window's content: the tabs General, Permissions, Status, Logs and About, in that
// order, starting on General. Always 600 wide; as tall as the selected tab needs, at most 1200.
// It fixes its own size, so shown as a window of its own, the window's height follows the tab.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 600;
    static constexpr int maximumContentHeight = 1200;

    SettingsView(AppStateManager* appStateManager, BrowserManager* browserManager, QWidget* parent = nullptr);

    SettingsTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(SettingsTab tab);

    // Tab i of the bar shows page(tab) for the tab whose raw value the bar's tab data holds.
    QTabBar* tabBar() const { return tabBar_; }
    QWidget* page(SettingsTab tab) const;
    GeneralSettingsView* generalView() const { return general_; }
    PermissionsView* permissionsView() const { return permissions_; }
    StatusSettingsView* statusView() const { return status_; }
    LogsView* logsView() const { return logs_; }
    AboutSettingsView* aboutView() const { return about_; }

signals:
    void selectedTabChanged(pinlet::SettingsTab tab);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void currentIndexChanged(int index);
    void fitToSelectedTab();

    QWidget* header_ = nullptr;
    QTabBar* tabBar_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    GeneralSettingsView* general_ = nullptr;
    PermissionsView* permissions_ = nullptr;
    StatusSettingsView* status_ = nullptr;
    LogsView* logs_ = nullptr;
    AboutSettingsView* about_ = nullptr;
    SettingsTab selectedTab_ = SettingsTab::general;
};

} // namespace pinlet
