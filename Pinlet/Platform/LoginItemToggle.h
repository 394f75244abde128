#pragma once

#include <QWidget>

class QCheckBox;

namespace pinlet {

// The login-item switch with the caller's label: shows whether Pinlet starts at login and
// registers or unregisters it when the user toggles it. Re-reads the registration whenever it is
// shown, so a change made elsewhere is not overwritten by a stale state.
class LoginItemToggle : public QWidget {
    Q_OBJECT
public:
    explicit LoginItemToggle(const QString& label, QWidget* parent = nullptr);

    bool isChecked() const;
    QCheckBox* checkBox() const { return checkBox_; }

signals:
    // After the registration was changed; carries the state now in effect.
    void registrationChanged(bool registered);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void apply(bool registered);

    QCheckBox* checkBox_;
};

} // namespace pinlet
