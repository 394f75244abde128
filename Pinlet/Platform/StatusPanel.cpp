#include "Platform/StatusPanel.h"

#include "Platform/DesktopSession.h"

#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace pinlet {

namespace {

constexpr int borderWidth = 1;

} // namespace

StatusPanel::StatusPanel(const QString& title, QWidget* parent)
    : QWidget(parent, DesktopSession::isWayland()
                          ? Qt::Window | Qt::FramelessWindowHint
                          : Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint),
      opensAtAnchor_(!DesktopSession::isWayland()),
      layout_(new QVBoxLayout(this)) {
    setWindowTitle(title);
    setAccessibleName(title);
    // Without this the click on the tray icon that closes the popup would be replayed to the
    // icon and open the panel again at once.
    setAttribute(Qt::WA_NoMouseReplay);
    setAutoFillBackground(false);
    layout_->setContentsMargins(borderWidth, borderWidth, borderWidth, borderWidth);
    layout_->setSpacing(0);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
}

void StatusPanel::setContent(QWidget* content) {
    if (content_ == content)
        return;
    delete content_;
    content_ = content;
    if (content_)
        layout_->addWidget(content_);
}

bool StatusPanel::event(QEvent* event) {
    // A popup closes on a click outside by itself; the window of its own closes when the
    // compositor gives the focus to any other window, ours or not.
    if (event->type() == QEvent::WindowDeactivate && !opensAtAnchor_ && isVisible())
        close();
    return QWidget::event(event);
}

void StatusPanel::paintEvent(QPaintEvent*) {
    // Drawn like a native menu: the window colour with a hairline border a step darker (or,
    // in a dark palette, lighter) than the background.
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Window);
    painter.fillRect(rect(), background);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.22f);
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void StatusPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StatusPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit shown();
}

void StatusPanel::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit hidden();
}

} // namespace pinlet
