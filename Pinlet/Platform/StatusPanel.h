#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace pinlet {

// The floating window that opens from the tray icon. It closes when the user clicks anywhere
// else or presses Escape, and it always has the size its content asks for, so a row added or
// removed while it is open resizes it at once.
//
// On X11 it is a frameless popup placed under the icon. A Wayland client can place no window and
// an item there tells no position, and a popup needs a parent window there: the compositor would
// show it as an ordinary window, or attach it to whichever window of ours had the last input, at
// the point of that input. So on Wayland it is a frameless window of its own, with no parent,
// that the compositor places the same way every time and that closes when it loses the focus.
class StatusPanel : public QWidget {
    Q_OBJECT
public:
    explicit StatusPanel(const QString& title, QWidget* parent = nullptr);

    // True for the popup placed at the tray icon, false for the window the compositor places.
    bool opensAtAnchor() const { return opensAtAnchor_; }

    // Hosts `content` (the panel takes ownership), replacing and deleting the previous content.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

signals:
    void shown();
    void hidden();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool opensAtAnchor_;
    QVBoxLayout* layout_;
    QPointer<QWidget> content_;
};

} // namespace pinlet
