#pragma once

#include <QWidget>

class QCheckBox;

namespace pinlet {

class BoolSetting;
class GroupedForm;
class LoginItemToggle;

// The General tab: the login item and the three Boolean preferences. Each preference switch
// shows the stored value (its default when never set), writes a change at once, and follows
// changes made elsewhere (the reset, another window).
class GeneralSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsView(QWidget* parent = nullptr);

    LoginItemToggle* launchOnLoginToggle() const { return launchOnLogin_; }
    QCheckBox* usePinletAIForParsingToggle() const { return usePinletAIForParsing_; }
    QCheckBox* showNotificationsToggle() const { return showNotifications_; }
    QCheckBox* enableBrowserIntegrationToggle() const { return enableBrowserIntegration_; }
    GroupedForm* form() const { return form_; }

    // Stores a switch's new value under its key.
    static void writeSetting(bool newValue, const BoolSetting& key);

private:
    QCheckBox* makeToggle(const QString& text, const BoolSetting& key);

    GroupedForm* form_ = nullptr;
    LoginItemToggle* launchOnLogin_ = nullptr;
    QCheckBox* usePinletAIForParsing_ = nullptr;
    QCheckBox* showNotifications_ = nullptr;
    QCheckBox* enableBrowserIntegration_ = nullptr;
};

} // namespace pinlet
