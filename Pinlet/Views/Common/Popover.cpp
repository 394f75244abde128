#include "Views/Common/Popover.h"

#include "Platform/Compositor.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace pinlet {

namespace {
constexpr int gap = 4;
constexpr qreal cornerRadius = 10;
} // namespace

Popover::Popover(QWidget* content, QWidget* anchor) : QFrame(anchor, Qt::Popup | Qt::FramelessWindowHint) {
    content_ = content;
    anchor_ = anchor;
    setAttribute(Qt::WA_DeleteOnClose);
    // Without a compositor an X server shows a window's transparent pixels black, so the
    // corners outside the rounded shape are cut away with a mask instead; they then show what
    // lies behind, only without smoothing.
    translucent_ = Compositor::isRunning();
    setAttribute(Qt::WA_TranslucentBackground, translucent_);
    // A click on the anchor while the popover is open only closes it; without this the click
    // would reach the anchor again and reopen it at once.
    setAttribute(Qt::WA_NoMouseReplay);
    setMaximumWidth(maximumWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(0);
    if (content_)
        layout->addWidget(content_, 0, Qt::AlignTop | Qt::AlignLeft);
}

void Popover::present(Edge edge) {
    adjustSize();
    move(placement(edge));
    show();
}

QPoint Popover::placement(Edge edge) const {
    const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QPoint origin;
    if (edge == Edge::bottom) {
        origin = QPoint(anchor.center().x() - width() / 2, anchor.bottom() + 1 + gap);
    } else {
        origin = QPoint(anchor.left() - gap - width(), anchor.center().y() - height() / 2);
    }
    const QScreen* screen = anchor_->screen() ? anchor_->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return origin;
    const QRect available = screen->availableGeometry();
    // No room on the leading side: hang on the trailing side instead, as a native popover does.
    if (edge == Edge::leading && origin.x() < available.left())
        origin.setX(anchor.right() + 1 + gap);
    origin.setX(
        std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - width())));
    origin.setY(
        std::clamp(origin.y(), available.top(), std::max(available.top(), available.bottom() - height())));
    return origin;
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit dismissed();
}

QPainterPath Popover::roundedOutline() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    return path;
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = roundedOutline();
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.18f);
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.setPen(QPen(border, 1));
    painter.drawPath(path);
}

void Popover::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (!translucent_) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        setMask(QRegion(outline.toFillPolygon().toPolygon()));
    }
}

} // namespace pinlet
