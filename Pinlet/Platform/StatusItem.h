#pragma once

#include <QElapsedTimer>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>

class QTimer;
class QWindow;

namespace pinlet {

class StatusPanel;
class SystemTrayMonitor;

// The tray item with its floating panel. The icon carries the item's title as its tooltip (its
// accessible title); a left click opens the panel, a second click closes it, and a click anywhere
// else or another window of ours taking the focus closes it too. A double-click counts as one
// click. The panel window bears the same
// title. On X11 the panel opens under the icon; on Wayland, where a client can neither place its
// windows nor learn where the icon is, it opens where the compositor puts it (see StatusPanel).
//
// Desktops start their tray at different times: when none is there yet, the item keeps watching
// (SystemTrayMonitor) and appears as soon as one is, and it registers again with a
// StatusNotifierItem tray that restarts.
class StatusItem : public QObject {
    Q_OBJECT
public:
    // `imageName` is a monochrome artwork name (normally "menu.icon"); it is tinted with the
    // palette's text colour and follows palette changes.
    StatusItem(const QString& title, const QString& imageName, QObject* parent = nullptr);
    ~StatusItem() override;

    QString title() const { return title_; }
    QIcon image() const;
    // The icon in the tray; made again when a tray appears late, so not to be kept.
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // The panel takes ownership of `content` and sizes itself to it.
    void setContent(QWidget* content);
    StatusPanel* panel() const { return panel_; }

    // Opens the panel under the tray icon, or under the pointer when the tray does not tell
    // where the icon is (on Wayland, where the compositor puts it).
    void showPanel();
    // Opens the panel under `anchor`, in global coordinates.
    void showPanel(const QRect& anchor);
    void hidePanel();
    // Follows what the user sees: a panel that the window system took off the screen behind our
    // back counts as closed, so the click opens it again.
    void togglePanel();
    // Whether the panel is on screen: shown, and its window shown by the window system.
    bool isPanelVisible() const;

    // Whether the icon is shown in a tray right now.
    bool isInTray() const;
    // Replaces the test for a running tray (SystemTrayMonitor); tests without a desktop use it to
    // play a tray.
    void setTrayAvailabilityProbe(std::function<bool()> probe);

    // Where a panel of `size` goes for an icon at `anchor`: below it with its left edges
    // aligned, or above it when the icon sits in the lower half of the screen, then moved as
    // little as needed to lie inside `available`.
    static QRect panelGeometry(const QRect& anchor, const QSize& size, const QRect& available);

signals:
    void panelShown();
    void panelHidden();
    void trayAppeared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    // Whether a press at `global` now makes a double-click with the last click on the icon.
    bool withinDoubleClickOfLastClick(const QPoint& global) const;
    void createTrayIcon();
    void checkTray();
    void statusNotifierHostAppeared();
    void statusNotifierWatcherTakenOver();
    void focusWindowChanged(QWindow* window);
    void updateImage();
    void placePanel();

    QString title_;
    QString imageName_;
    QPointer<QSystemTrayIcon> tray_;
    StatusPanel* panel_;
    SystemTrayMonitor* trays_;
    QTimer* trayWatch_;
    std::function<bool()> trayAvailable_;
    QRect anchor_;
    QElapsedTimer sinceHidden_;
    // The last click on the icon that was not the second of a double-click: when, where the
    // pointer was, and whether it left the panel open.
    QElapsedTimer sinceClick_;
    QPoint clickPosition_;
    bool clickOpenedPanel_ = false;
};

} // namespace pinlet
