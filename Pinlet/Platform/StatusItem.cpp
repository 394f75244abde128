#include "Platform/StatusItem.h"

#include "Platform/StatusPanel.h"
#include "Platform/SystemTrayMonitor.h"
#include "Platform/TrayIconEngine.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>

namespace pinlet {

namespace {

// How often to look for an XEmbed tray while none is running; a StatusNotifierItem tray is
// followed on the bus.
constexpr int trayWatchIntervalMilliseconds = 2000;
// A click on the icon first closes the open popup (as a click outside it) and then reaches the
// icon; within this span after closing it must not open the panel again.
constexpr qint64 reopenGuardMilliseconds = 300;
constexpr int gapToIcon = 2;

} // namespace

StatusItem::StatusItem(const QString& title, const QString& imageName, QObject* parent)
    : QObject(parent),
      title_(title),
      imageName_(imageName),
      panel_(new StatusPanel(title)),
      trays_(new SystemTrayMonitor(this)),
      trayWatch_(new QTimer(this)) {
    connect(panel_, &StatusPanel::shown, this, &StatusItem::panelShown);
    connect(panel_, &StatusPanel::hidden, this, [this] {
        sinceHidden_.start();
        emit panelHidden();
    });
    // The panel hears of every palette change of the application, shown or not, so it is the
    // one to watch for re-tinting the icon.
    panel_->installEventFilter(this);

    trayWatch_->setInterval(trayWatchIntervalMilliseconds);
    connect(trayWatch_, &QTimer::timeout, this, &StatusItem::checkTray);
    connect(trays_, &SystemTrayMonitor::statusNotifierHostAppeared, this,
            &StatusItem::statusNotifierHostAppeared);
    connect(trays_, &SystemTrayMonitor::statusNotifierWatcherTakenOver, this,
            &StatusItem::statusNotifierWatcherTakenOver);
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &StatusItem::focusWindowChanged);

    // Qt settles on a tray protocol for the whole process when the first icon is made, so none is
    // made before a tray runs.
    trayAvailable_ = [this] { return trays_->isTrayAvailable(); };
    if (trayAvailable_())
        createTrayIcon();
    else
        trayWatch_->start();
}

StatusItem::~StatusItem() {
    delete panel_;
}

QIcon StatusItem::image() const {
    return tray_ ? tray_->icon() : QIcon();
}

void StatusItem::setContent(QWidget* content) {
    panel_->setContent(content);
}

void StatusItem::showPanel() {
    QRect anchor = tray_ && panel_->opensAtAnchor() ? tray_->geometry() : QRect();
    if (anchor.isEmpty())
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    showPanel(anchor);
}

void StatusItem::showPanel(const QRect& anchor) {
    anchor_ = anchor;
    panel_->adjustSize();
    if (panel_->opensAtAnchor())
        placePanel();
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void StatusItem::hidePanel() {
    panel_->close();
}

void StatusItem::togglePanel() {
    if (isPanelVisible()) {
        hidePanel();
        return;
    }
    // Shown as far as Qt knows, yet not on screen: the window system took it away (as a Wayland
    // compositor does with a popup whose parent window it closed). Closed first, so that it opens
    // afresh.
    if (panel_->isVisible())
        hidePanel();
    if (sinceHidden_.isValid() && sinceHidden_.elapsed() < reopenGuardMilliseconds)
        return;
    showPanel();
}

bool StatusItem::isPanelVisible() const {
    return panel_->isVisible() && panel_->windowHandle() && panel_->windowHandle()->isExposed();
}

bool StatusItem::isInTray() const {
    return tray_ && tray_->isVisible() && trayAvailable_();
}

void StatusItem::setTrayAvailabilityProbe(std::function<bool()> probe) {
    trayAvailable_ = std::move(probe);
    if (!tray_)
        trayWatch_->start();
    checkTray();
}

QRect StatusItem::panelGeometry(const QRect& anchor, const QSize& size, const QRect& available) {
    const bool iconInLowerHalf = anchor.center().y() > available.center().y();
    int x = anchor.left();
    int y = iconInLowerHalf ? anchor.top() - gapToIcon - size.height() : anchor.bottom() + 1 + gapToIcon;
    // Right and bottom edges first, so that a panel larger than the screen keeps its top-left
    // corner (and with it the header) on screen.
    x = std::max(std::min(x, available.right() + 1 - size.width()), available.left());
    y = std::max(std::min(y, available.bottom() + 1 - size.height()), available.top());
    return QRect(QPoint(x, y), size);
}

bool StatusItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        // The popup takes every press while it is open, and one outside it closes it: so does the
        // second press of the double-click whose first press opened it, unless kept from it.
        const auto* press = static_cast<QMouseEvent*>(event);
        if (clickOpenedPanel_ && !panel_->rect().contains(press->position().toPoint()) &&
            withinDoubleClickOfLastClick(press->globalPosition().toPoint()))
            return true;
    } else if (watched == panel_ && event->type() == QEvent::Resize && panel_->isVisible() &&
               panel_->opensAtAnchor()) {
        placePanel();
    } else if (watched == panel_ && event->type() == QEvent::PaletteChange) {
        updateImage();
    }
    return QObject::eventFilter(watched, event);
}

void StatusItem::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
        return;
    // A double-click is one click to the user, and the panel stays as its first click left it.
    // An XEmbed tray reports a click and then a double-click, a StatusNotifierItem tray a click
    // per press (waybar one more for the double-click itself).
    const QPoint pointer = QCursor::pos();
    if (reason == QSystemTrayIcon::DoubleClick || withinDoubleClickOfLastClick(pointer))
        return;
    sinceClick_.start();
    clickPosition_ = pointer;
    togglePanel();
    clickOpenedPanel_ = panel_->isVisible();
}

bool StatusItem::withinDoubleClickOfLastClick(const QPoint& global) const {
    const QStyleHints* hints = QGuiApplication::styleHints();
    return sinceClick_.isValid() && sinceClick_.elapsed() < hints->mouseDoubleClickInterval() &&
           (global - clickPosition_).manhattanLength() <= hints->mouseDoubleClickDistance();
}

void StatusItem::createTrayIcon() {
    delete tray_;
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip(title_);
    connect(tray_, &QSystemTrayIcon::activated, this, &StatusItem::onActivated);
    updateImage();
    tray_->show();
}

void StatusItem::checkTray() {
    if (tray_ || !trayAvailable_())
        return;
    trayWatch_->stop();
    createTrayIcon();
    emit trayAppeared();
}

void StatusItem::statusNotifierHostAppeared() {
    if (!trayAvailable_())
        return;
    trayWatch_->stop();
    // A watcher that starts after its predecessor has gone gets the existing icon from Qt, which
    // registers it again by itself; a second icon made now would register as well, and the tray
    // would show both until it noticed the first one's name had gone (or for good, if it never
    // checks). (An XEmbed tray that restarts docks the existing icon by itself too.)
    if (!tray_)
        createTrayIcon();
    emit trayAppeared();
}

void StatusItem::statusNotifierWatcherTakenOver() {
    // Qt registers nothing with a watcher that took the name straight from its predecessor, and
    // it knows nothing of the items the predecessor had: an icon made again registers with it.
    if (tray_)
        createTrayIcon();
}

void StatusItem::focusWindowChanged(QWindow* window) {
    // Another window of ours taking the focus (the settings window that "Settings..." raises, or
    // one the user picks) covers what the panel was opened for, as a click there would.
    if (!window || !panel_->isVisible() || window == panel_->windowHandle())
        return;
    if (window->type() == Qt::ToolTip || window->transientParent() == panel_->windowHandle())
        return;
    hidePanel();
}

void StatusItem::updateImage() {
    if (!tray_)
        return;
    const QPalette palette = QApplication::palette();
    tray_->setIcon(QIcon(new TrayIconEngine(imageName_, palette.color(QPalette::WindowText),
                                            palette.color(QPalette::Window))));
}

void StatusItem::placePanel() {
    QScreen* screen = QGuiApplication::screenAt(anchor_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor_.topLeft(), panel_->size());
    panel_->setGeometry(panelGeometry(anchor_, panel_->size(), available));
}

} // namespace pinlet
