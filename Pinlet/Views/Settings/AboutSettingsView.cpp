/*
 * Builds the About tab top to bottom: the icon, a section of three information rows, and a reset
 * section with one centred button. The website and profile addresses from the build configuration
 * pass through webAddress, and valueFor turns each resulting Link into a LinkButton when it has a
 * URL, or into a secondary-coloured label otherwise.
 */
#include "Views/Settings/AboutSettingsView.h"

#include "Platform/SymbolImages.h"
#include "Services/AppStateManager.h"
#include "Views/Common/FormStyle.h"
#include "Views/Common/GroupedForm.h"
#include "Views/Common/GroupedFormSection.h"
#include "Views/Common/LinkButton.h"
#include "pinlet/BuildConfig.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pinlet {

namespace {

constexpr int iconSize = 128;

// Only pages on the web are opened; anything else configured is shown, not followed.
std::optional<QUrl> webAddress(const QString& address) {
    // Strict mode reports malformed input as invalid instead of repairing it; an address with no
    // host, such as a bare word, is refused as well.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // Any other scheme, mailto or file for example, is shown as plain text.
    if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        return std::nullopt;
    return url;
}

// The stretch pushes the value to the right edge; the value is reparented into the row, so the row
// owns it.
QWidget* infoRow(const QString& label, QWidget* value) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(formstyle::makeLabel(label, formstyle::TextStyle::body, row));
    layout->addStretch(1);
    value->setParent(row);
    layout->addWidget(value);
    return row;
}

} // namespace

AboutSettingsView::Link AboutSettingsView::websiteLink(const QString& address) {
    // The shown text is only the host, while the button opens the full address, path included.
    if (const auto url = webAddress(address))
        return {url->host(), url};
    return {address, std::nullopt};
}

AboutSettingsView::Link AboutSettingsView::profileLink(const QString& address) {
    if (const auto url = webAddress(address)) {
        // A trailing slash does not make an empty last component.
        const QStringList components = url->path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A web address with no path, or a path of only slashes, has no component and falls back
        // to the raw address as text.
        if (!components.isEmpty())
            return {QLatin1Char('@') + components.last(), url};
    }
    return {address, std::nullopt};
}

AboutSettingsView::AboutSettingsView(AppStateManager* appStateManager, std::optional<QString> version,
                                     QWidget* parent)
    : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(formstyle::tabPadding);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("icon"));
    icon_->setFixedSize(iconSize, iconSize);
    icon_->setPixmap(appPixmap(QStringLiteral("icon"), QSize(iconSize, iconSize), devicePixelRatioF()));
    outer->addWidget(icon_, 0, Qt::AlignHCenter);

    form_ = new GroupedForm(this);
    auto* info = form_->addSection();
    // With no version given, the fixed fallback string is shown.
    version_ = formstyle::makeLabel(version.value_or(QString::fromLatin1(fallbackVersion)),
                                    formstyle::TextStyle::body);
    formstyle::applySecondaryColor(version_);
    // The rows already carry 10 points of padding from infoRow, so the section adds none.
    const QMargins noInset(0, 0, 0, 0);
    info->addRow(infoRow(tr("Version"), version_), noInset);
    website_ = valueFor(websiteLink(QString::fromUtf8(build::websiteURL)));
    info->addRow(infoRow(tr("Website"), website_), noInset);
    profile_ = valueFor(profileLink(QString::fromUtf8(build::profileURL)));
    info->addRow(infoRow(tr("Twitter / X"), profile_), noInset);

    auto* resetSection = form_->addSection(tr("Reset"));
    auto* resetRow = new QWidget;
    auto* resetLayout = new QHBoxLayout(resetRow);
    resetLayout->setContentsMargins(0, 0, 0, 0);
    resetLayout->addStretch(1);
    reset_ = new QPushButton(tr("Reset data and quit"), resetRow);
    formstyle::makeLarge(reset_);
    resetLayout->addWidget(reset_);
    resetLayout->addStretch(1);
    // The reset row keeps the section's default top and bottom insets but drops the side insets,
    // so the two stretches centre the button across the full width.
    const QMargins defaults = GroupedFormSection::defaultRowInsets();
    resetSection->addRow(resetRow, QMargins(0, defaults.top(), 0, defaults.bottom()));
    outer->addWidget(form_);
    outer->addStretch(1);

    // Through the QPointer, a click does nothing once the manager has been destroyed, instead of
    // calling through a dangling pointer.
    QPointer<AppStateManager> manager(appStateManager);
    connect(reset_, &QPushButton::clicked, this, [manager] {
        if (manager)
            manager->resetStateAndQuit();
    });
}

QWidget* AboutSettingsView::valueFor(const Link& link) {
    if (link.url)
        return new LinkButton(link.text, *link.url);
    auto* label = formstyle::makeLabel(link.text, formstyle::TextStyle::body);
    formstyle::applySecondaryColor(label);
    return label;
}

// Reads back the label, so it reports the fallback when no version was given.
QString AboutSettingsView::versionText() const {
    return version_->text();
}

} // namespace pinlet
