/*
 * Builds three status rows in one form section and fills them from the app state manager and the
 * browser manager. Each row's labels and indicator are made by statusRow, which writes their
 * pointers into rows_. refresh then reads the managers and rewrites the text and the indicator of
 * each row. It runs once at construction and again on each stateChanged or
 * connectedWebSocketsChanged signal.
 */
#include "Views/Settings/StatusSettingsView.h"

#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"
#include "Views/Common/FormStyle.h"
#include "Views/Common/GroupedForm.h"
#include "Views/Common/GroupedFormSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pinlet {

StatusSettingsView::StatusSettingsView(AppStateManager* appStateManager, BrowserManager* browserManager,
                                       QWidget* parent)
    : QWidget(parent), appStateManager_(appStateManager), browserManager_(browserManager) {
    auto* outer = new QVBoxLayout(this);
    // Unlike the other tabs, this one adds no inset of its own around the form.
    outer->setContentsMargins(0, 0, 0, 0);
    form_ = new GroupedForm(this);
    auto* section = form_->addSection(tr("Pinlet Status"));
    // statusRow must fill rows_ before refresh runs, since refresh dereferences these labels and
    // indicators.
    section->addRow(statusRow(tr("Disk Access"), rows_[diskAccessRow]));
    section->addRow(statusRow(tr("macOS notifications"), rows_[notificationsRow]));
    section->addRow(statusRow(tr("Browser connections"), rows_[browsersRow]));
    outer->addWidget(form_);
    outer->addStretch(1);

    // A missing manager gets no connection, and its rows keep an empty text and the warning
    // indicator they were made with.
    if (appStateManager_)
        connect(appStateManager_, &AppStateManager::stateChanged, this, &StatusSettingsView::refresh);
    if (browserManager_)
        connect(browserManager_, &BrowserManager::connectedWebSocketsChanged, this,
                &StatusSettingsView::refresh);
    refresh();
}

QWidget* StatusSettingsView::statusRow(const QString& title, StatusRow& row) {
    auto* widget = new QWidget;
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 4, 0, 4);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    row.title = formstyle::makeLabel(title, formstyle::TextStyle::headline, widget);
    texts->addWidget(row.title);
    row.text = formstyle::makeLabel(QString(), formstyle::TextStyle::subheadline, widget);
    formstyle::applySecondaryColor(row.text);
    texts->addWidget(row.text);
    layout->addLayout(texts);
    layout->addStretch(1);
    // Starts at warning; refresh replaces it whenever the matching manager is present.
    row.indicator = new StatusIndicatorView(StatusIndicator::warning, widget);
    layout->addWidget(row.indicator, 0, Qt::AlignVCenter);
    return widget;
}

void StatusSettingsView::refresh() {
    // The managers are held in QPointer, so one that has been destroyed reads as null and its rows
    // stay as they were last drawn.
    if (appStateManager_) {
        const DiskAccessState disk = appStateManager_->diskAccessState();
        rows_[diskAccessRow].text->setText(disk.statusText());
        // Any disk access state other than hasDiskAccess counts as an error, while disabled
        // notifications below are only a warning.
        rows_[diskAccessRow].indicator->setStatus(disk.kind() == DiskAccessState::Kind::hasDiskAccess
                                                      ? StatusIndicator::success
                                                      : StatusIndicator::error);
        const bool notifications = appStateManager_->notificationState();
        rows_[notificationsRow].text->setText(notifications ? tr("macOS notifications are enabled")
                                                            : tr("macOS notifications are disabled"));
        rows_[notificationsRow].indicator->setStatus(notifications ? StatusIndicator::success
                                                                   : StatusIndicator::warning);
    }
    if (browserManager_) {
        // The text comes from the summary and the symbol from the number of connections; both
        // read the same list, so an empty summary always goes with the warning.
        const QString summary = browserManager_->connectedBrowsersSummary();
        rows_[browsersRow].text->setText(summary.isEmpty() ? tr("No browsers currently connected to Pinlet")
                                                           : summary);
        // Worked example: with no sockets the row shows the no-browsers text with a warning; with
        // one connection it shows the manager's summary with success.
        rows_[browsersRow].indicator->setStatus(browserManager_->connectedWebSockets().isEmpty()
                                                    ? StatusIndicator::warning
                                                    : StatusIndicator::success);
    }
}

QString StatusSettingsView::rowTitle(Row row) const {
    // The Row values 0 to 2 index the three-element rows_ in the order they are declared.
    return rows_[row].title->text();
}

QString StatusSettingsView::rowText(Row row) const {
    return rows_[row].text->text();
}

StatusIndicator StatusSettingsView::rowStatus(Row row) const {
    return rows_[row].indicator->status();
}

} // namespace pinlet
