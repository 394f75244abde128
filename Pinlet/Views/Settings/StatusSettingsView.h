#pragma once

#include "Views/Settings/StatusIndicatorView.h"

#include <QPointer>
#include <QWidget>

#include <array>

class QLabel;

namespace pinlet {

class AppStateManager;
class BrowserManager;
class GroupedForm;

// The Status tab: a read-only summary of disk access, notification permission and connected
// browser extensions. It shows what the managers last published and redraws when they publish
// again; it starts no check of its own.
class StatusSettingsView : public QWidget {
    Q_OBJECT
public:
    enum Row { diskAccessRow, notificationsRow, browsersRow };

    StatusSettingsView(AppStateManager* appStateManager, BrowserManager* browserManager,
                       QWidget* parent = nullptr);

    QString rowTitle(Row row) const;
    QString rowText(Row row) const;
    StatusIndicator rowStatus(Row row) const;
    GroupedForm* form() const { return form_; }

private:
    struct StatusRow {
        QLabel* title = nullptr;
        QLabel* text = nullptr;
        StatusIndicatorView* indicator = nullptr;
    };

    QWidget* statusRow(const QString& title, StatusRow& row);
    void refresh();

    QPointer<AppStateManager> appStateManager_;
    QPointer<BrowserManager> browserManager_;
    GroupedForm* form_ = nullptr;
    std::array<StatusRow, 3> rows_{};
};

} // namespace pinlet
