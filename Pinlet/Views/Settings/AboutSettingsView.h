#pragma once

#include "Views/Common/ApplicationVersion.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace pinlet {

class AppStateManager;
class GroupedForm;

// The About tab: the application's icon, its version, links to the maker's website and the
// author's profile, and "Reset data and quit", which resets at once, without asking.
class AboutSettingsView : public QWidget {
    Q_OBJECT
public:
    // How one of the two addresses is shown: a link with `text` that opens `url`, or, for an
    // address that is not a web address, the address as plain text.
    struct Link {
        QString text;
        std::optional<QUrl> url;
    };

    static constexpr const char* fallbackVersion = "0.0.1";

    AboutSettingsView(AppStateManager* appStateManager, std::optional<QString> version = applicationVersion(),
                      QWidget* parent = nullptr);

    // The website's host name.
    static Link websiteLink(const QString& address);
    // The profile's last path component after an at sign.
    static Link profileLink(const QString& address);

    QString versionText() const;
    // The value widget of the "Website" and "Twitter / X" rows.
    QWidget* websiteValue() const { return website_; }
    QWidget* profileValue() const { return profile_; }
    QPushButton* resetButton() const { return reset_; }
    QLabel* iconLabel() const { return icon_; }
    GroupedForm* form() const { return form_; }

private:
    QWidget* valueFor(const Link& link);

    QLabel* icon_ = nullptr;
    QLabel* version_ = nullptr;
    QWidget* website_ = nullptr;
    QWidget* profile_ = nullptr;
    QPushButton* reset_ = nullptr;
    GroupedForm* form_ = nullptr;
};

} // namespace pinlet
