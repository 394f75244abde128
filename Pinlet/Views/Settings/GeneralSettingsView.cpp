/*
 * Builds the General tab as a grouped form of four switches in three sections. The login item is a
 * LoginItemToggle styled like the rest. The other three come from makeToggle, which binds a check
 * box to one BoolSetting in both directions: a click writes through writeSetting, and the store's
 * changed signal pushes outside changes back into the box.
 */
#include "Views/Settings/GeneralSettingsView.h"

#include "Foundation/Settings.h"
#include "Platform/LoginItemToggle.h"
#include "Views/Common/CheckBoxStyle.h"
#include "Views/Common/FormStyle.h"
#include "Views/Common/GroupedForm.h"
#include "Views/Common/GroupedFormSection.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace pinlet {

GeneralSettingsView::GeneralSettingsView(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(formstyle::tabPadding);
    form_ = new GroupedForm(this);

    launchOnLogin_ = new LoginItemToggle(tr("Launch on login"));
    formstyle::applyTextStyle(launchOnLogin_->checkBox(), formstyle::TextStyle::body);
    CheckBoxStyle::apply(launchOnLogin_->checkBox());
    form_->addSection(tr("Application"))->addRow(launchOnLogin_);

    usePinletAIForParsing_ =
        makeToggle(tr("Use Pinlet AI for smart code detection"), settings::useAIForParsing);
    form_->addSection(tr("Pinlet AI"))->addRow(usePinletAIForParsing_);

    auto* notifications = form_->addSection(tr("Notifications"));
    showNotifications_ = makeToggle(tr("Show notifications on new message"), settings::showNotifications);
    notifications->addRow(showNotifications_);
    enableBrowserIntegration_ =
        makeToggle(tr("Enable browser extension communication"), settings::enableBrowserIntegration);
    notifications->addRow(enableBrowserIntegration_);

    outer->addWidget(form_);
    outer->addStretch(1);
}

QCheckBox* GeneralSettingsView::makeToggle(const QString& text, const BoolSetting& key) {
    auto* toggle = new QCheckBox(text);
    formstyle::applyTextStyle(toggle, formstyle::TextStyle::body);
    CheckBoxStyle::apply(toggle);
    // The state is read once here; later changes arrive through the changed connection below.
    toggle->setChecked(key.value());
    // The key objects are constants that live for the whole program, so holding one is safe.
    const BoolSetting* setting = &key;
    // With this view as the context, the write connection ends when the view is destroyed.
    connect(toggle, &QCheckBox::toggled, this, [setting](bool checked) { writeSetting(checked, *setting); });
    // The toggle is the receiver, so the connection is dropped when the check box goes away.
    connect(&SettingsStore::shared(), &SettingsStore::changed, toggle,
            [toggle, setting](const QString& name) {
                // Every change is broadcast to every switch; only the one whose key name matches
                // is applied.
                if (name != setting->name())
                    return;
                // Blocking toggled during the sync keeps the stored value from being written
                // straight back through writeSetting.
                const QSignalBlocker blocker(toggle);
                toggle->setChecked(setting->value());
            });
    return toggle;
}

void GeneralSettingsView::writeSetting(bool newValue, const BoolSetting& key) {
    key.setValue(newValue);
}

} // namespace pinlet
