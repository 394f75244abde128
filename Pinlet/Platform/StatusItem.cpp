#include "Platform/StatusItem.h"

#include "Platform/StatusPanel.h"
#include "Platform/SymbolImages.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPalette>
#include <QScreen>
#include <QTimer>

namespace pinlet {

namespace {

// How often to look for a tray while none is running.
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
      trayWatch_(new QTimer(this)),
      trayAvailable_(&QSystemTrayIcon::isSystemTrayAvailable) {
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

    createTrayIcon();
    if (!trayAvailable_())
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
    QRect anchor = tray_ ? tray_->geometry() : QRect();
    if (anchor.isEmpty())
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    showPanel(anchor);
}

void StatusItem::showPanel(const QRect& anchor) {
    anchor_ = anchor;
    panel_->adjustSize();
    placePanel();
    panel_->show();
    panel_->raise();
    panel_->activateWindow();
}

void StatusItem::hidePanel() {
    panel_->close();
}

void StatusItem::togglePanel() {
    if (panel_->isVisible()) {
        hidePanel();
        return;
    }
    if (sinceHidden_.isValid() && sinceHidden_.elapsed() < reopenGuardMilliseconds)
        return;
    showPanel();
}

bool StatusItem::isPanelVisible() const {
    return panel_->isVisible();
}

bool StatusItem::isInTray() const {
    return tray_ && tray_->isVisible() && trayAvailable_();
}

void StatusItem::setTrayAvailabilityProbe(std::function<bool()> probe) {
    trayAvailable_ = std::move(probe);
    if (!trayAvailable_())
        trayWatch_->start();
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
    if (watched == panel_ && event->type() == QEvent::Resize && panel_->isVisible())
        placePanel();
    else if (watched == panel_ && event->type() == QEvent::PaletteChange)
        updateImage();
    return QObject::eventFilter(watched, event);
}

void StatusItem::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger)
        togglePanel();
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
    if (!trayAvailable_())
        return;
    trayWatch_->stop();
    // The platform picks its tray protocol when the icon is made, so an icon made before any
    // tray existed is made again now that one does.
    createTrayIcon();
    emit trayAppeared();
}

void StatusItem::updateImage() {
    if (!tray_)
        return;
    const QColor tint = QApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(symbolPixmap(imageName_, tint, QSize(side, side)));
    tray_->setIcon(icon);
}

void StatusItem::placePanel() {
    QScreen* screen = QGuiApplication::screenAt(anchor_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor_.topLeft(), panel_->size());
    panel_->setGeometry(panelGeometry(anchor_, panel_->size(), available));
}

} // namespace pinlet
