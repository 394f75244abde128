#pragma once

#include "Messages/Message.h"

#include <QList>
#include <QWidget>

#include <map>
#include <string>

class QLabel;
class QVBoxLayout;

namespace pinlet {

class BrowserManager;
class MenuItemButtonStyle;
class MessageManager;

// The recent codes: a "Recent codes" heading and one row for each of the three newest codes,
// newest first (or a line saying there are none). A click on a row hands that code out.
class CodesView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maximumRows = 3;
    static constexpr int iconSide = 26;

    CodesView(MessageManager* messageManager, BrowserManager* browserManager, QWidget* parent = nullptr);

    // The action of a code row: the usage event, the push to every connected browser extension
    // (whatever the browser-integration setting says), the copy to the clipboard, and closing the
    // window titled exactly "Pinlet", in this order.
    void selectCode(const MessagePair& pair);

    // Brings the rows in line with the newest codes. A row stays the same widget, hover state
    // included, for as long as its message is among the newest three. While the view is not
    // shown, this waits until it is.
    void refresh();

    // The code rows, top to bottom.
    QList<MenuItemButtonStyle*> rows() const;
    QLabel* emptyText() const { return emptyText_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    MenuItemButtonStyle* makeRow(const MessagePair& pair);
    void paintIcon(QLabel* icon) const;

    MessageManager* messageManager_;
    BrowserManager* browserManager_;
    QLabel* emptyText_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
    // Keyed by message GUID.
    std::map<std::string, MenuItemButtonStyle*> rowsByGuid_;
    bool stale_ = true;
};

} // namespace pinlet
