#pragma once

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace pinlet {

class AppStateManager;
class BrowserManager;
class CodesView;
class MenuHeader;
class MenuItemButtonStyle;
class MessageManager;

// The panel under the tray icon: the product name with the status line, then the three newest
// codes (or, while a required permission is missing, "Start onboarding" in their place), a
// divider, "Settings..." and "Quit". It keeps no state of its own: each computation of its
// content reads the managers afresh and asks once whether the permissions are present.
//
// The content is computed each time the panel is shown and again when a manager publishes a
// change while it is on screen; changes that arrive together are folded into one computation.
class AppMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 336;
    static constexpr int spacing = 5;
    static constexpr int inset = 5;

    AppMenu(MessageManager* messageManager, AppStateManager* appStateManager, BrowserManager* browserManager,
            QWidget* parent = nullptr);

    // What "Settings..." runs to bring the settings window up, with the focus. Without one the
    // row only activates the application. Either row that brings a window up closes the panel.
    void setSettingsOpener(std::function<void()> opener);

    // Computes the content now.
    void refresh();

    MenuHeader* header() const { return header_; }
    CodesView* codesView() const { return codesView_; }
    MenuItemButtonStyle* onboardingRow() const { return onboardingRow_; }
    MenuItemButtonStyle* settingsRow() const { return settingsRow_; }
    MenuItemButtonStyle* quitRow() const { return quitRow_; }

signals:
    // The content has been computed; `hasRequiredPermissions` is the answer it was built on.
    void refreshed(bool hasRequiredPermissions);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void scheduleRefresh();
    void closePanel();
    void startOnboarding();
    void openSettings();

    MessageManager* messageManager_;
    AppStateManager* appStateManager_;
    BrowserManager* browserManager_;
    MenuHeader* header_;
    MenuItemButtonStyle* onboardingRow_;
    CodesView* codesView_;
    QWidget* dividerLine_ = nullptr;
    MenuItemButtonStyle* settingsRow_;
    MenuItemButtonStyle* quitRow_;
    std::function<void()> settingsOpener_;
    // The content no longer matches the managers: computed again when next shown.
    bool stale_ = true;
    bool refreshQueued_ = false;
};

} // namespace pinlet
