/*
 * Mirrors LoginItem in a checkbox: refresh sets the box from the entry with signals blocked, and
 * apply writes the user's choice, then reads it back.
 */
#include "Platform/LoginItemToggle.h"

#include "Platform/LoginItem.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSignalBlocker>

namespace pinlet {

LoginItemToggle::LoginItemToggle(const QString& label, QWidget* parent)
    : QWidget(parent), checkBox_(new QCheckBox(label, this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(checkBox_);
    layout->addStretch();
    // Set before connecting, so that the initial state does not call apply.
    refresh();
    connect(checkBox_, &QCheckBox::toggled, this, &LoginItemToggle::apply);
}

bool LoginItemToggle::isChecked() const {
    return checkBox_->isChecked();
}

void LoginItemToggle::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

void LoginItemToggle::refresh() {
    // Blocked so that showing the current state does not register or unregister anything.
    const QSignalBlocker blocker(checkBox_);
    checkBox_->setChecked(LoginItem::isRegistered());
}

void LoginItemToggle::apply(bool registered) {
    LoginItem::setRegistered(registered);
    // A refused change must not leave the switch showing a state that is not in effect.
    refresh();
    emit registrationChanged(checkBox_->isChecked());
}

} // namespace pinlet
