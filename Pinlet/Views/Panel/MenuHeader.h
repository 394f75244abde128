#pragma once

#include <QWidget>

class QLabel;

namespace pinlet {

class AppStateManager;
class BrowserManager;
class StatusView;

// The top line of the panel: the product name in bold, and the status line at the trailing end.
class MenuHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 9;

    MenuHeader(BrowserManager* browserManager, AppStateManager* appStateManager, QWidget* parent = nullptr);

    StatusView* statusView() const { return statusView_; }
    QLabel* productName() const { return productName_; }

private:
    QLabel* productName_;
    StatusView* statusView_;
};

} // namespace pinlet
