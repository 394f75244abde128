#include "Views/Common/Popover.h"

#include "Platform/Compositor.h"
#include "Platform/DesktopSession.h"

#include <QGuiApplication>
#include <QList>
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

void Popover::present(Edge edge, const QWidget* row) {
    adjustSize();
    QRect keepClear(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    if (row)
        keepClear |= QRect(row->mapToGlobal(QPoint(0, 0)), row->size());
    move(placement(edge, keepClear));
    show();
}

QRect Popover::room() const {
    // A Wayland client learns nothing of where its windows are on screen: mapToGlobal() answers
    // in a space of its own that only places windows relative to one another, and the compositor
    // moves a popup that would leave the screen, as it sees fit. Inside the anchor's own window,
    // which the compositor shows on screen, the popover is where it was put.
    if (DesktopSession::isWayland()) {
        const QWidget* window = anchor_->window();
        return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    }
    const QScreen* screen = anchor_->screen() ? anchor_->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QPoint Popover::placement(Edge edge, const QRect& keepClear) const {
    const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    const QRect available = room();
    const auto fits = [&](const QPoint& origin) {
        const QRect placed(origin, size());
        return available.isEmpty() || (available.contains(placed) && !placed.intersects(keepClear));
    };
    const auto clampedX = [&](int x) {
        return available.isEmpty() ? x
                                   : std::clamp(x, available.left(),
                                                std::max(available.left(), available.right() + 1 - width()));
    };
    const auto clampedY = [&](int y) {
        return available.isEmpty() ? y
                                   : std::clamp(y, available.top(),
                                                std::max(available.top(), available.bottom() + 1 - height()));
    };

    QList<QPoint> candidates;
    if (edge == Edge::leading) {
        // Beside the anchor, on the leading side or, as a native popover does when there is no
        // room there, on the trailing side.
        const int y = clampedY(anchor.center().y() - height() / 2);
        candidates << QPoint(anchor.left() - gap - width(), y) << QPoint(anchor.right() + 1 + gap, y);
    }
    // Below what is to stay readable, or above it.
    const int x = clampedX(edge == Edge::leading ? anchor.left() : anchor.center().x() - width() / 2);
    const QPoint below(x, keepClear.bottom() + 1 + gap);
    const QPoint above(x, keepClear.top() - gap - height());
    candidates << below << above;
    for (const QPoint& candidate : candidates)
        if (fits(candidate))
            return candidate;
    // No room anywhere: on the side with more of it, inside what is available.
    const bool moreBelow = available.bottom() - keepClear.bottom() >= keepClear.top() - available.top();
    return QPoint(x, clampedY(moreBelow ? below.y() : above.y()));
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
