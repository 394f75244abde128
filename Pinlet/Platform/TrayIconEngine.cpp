#include "Platform/TrayIconEngine.h"

#include "Platform/SymbolImages.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>

namespace pinlet {

namespace {

// The ring around the glyph stays a little lighter than the glyph, so that the glyph reads as the
// icon and the ring as its edge.
constexpr float haloOpacity = 0.85f;

} // namespace

TrayIconEngine::TrayIconEngine(const QString& imageName, const QColor& tint, const QColor& halo)
    : imageName_(imageName), tint_(tint), halo_(halo) {}

void TrayIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    QPixmap shown = pixmap(rect.size() * ratio, mode, state);
    if (shown.isNull())
        return;
    shown.setDevicePixelRatio(ratio);
    const QSizeF size = shown.deviceIndependentSize();
    painter->drawPixmap(
        QPointF(rect.x() + (rect.width() - size.width()) / 2, rect.y() + (rect.height() - size.height()) / 2),
        shown);
}

QPixmap TrayIconEngine::pixmap(const QSize& size, QIcon::Mode, QIcon::State) {
    const int side = std::min(size.width(), size.height());
    if (side <= 0)
        return {};
    auto found = drawn_.constFind(side);
    if (found == drawn_.constEnd())
        found = drawn_.insert(side, draw(side));
    return *found;
}

QSize TrayIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    const int side = std::min(size.width(), size.height());
    return QSize(side, side);
}

QList<QSize> TrayIconEngine::availableSizes(QIcon::Mode, QIcon::State) {
    QList<QSize> sizes;
    for (const int side : {16, 22, 24, 32, 48, 64})
        sizes << QSize(side, side);
    return sizes;
}

QIconEngine* TrayIconEngine::clone() const {
    return new TrayIconEngine(*this);
}

QString TrayIconEngine::key() const {
    return QStringLiteral("pinlet.tray");
}

QPixmap TrayIconEngine::draw(int side) const {
    // The glyph in the tint, ringed by the halo: the tray's bar may be dark under a light palette
    // or light under a dark one (a StatusNotifierItem cannot know its colour), and one of the two
    // always stands out from it.
    const QSize size(side, side);
    const int ring = side >= 32 ? 2 : 1;
    const QSize glyphSize = size - QSize(2 * ring, 2 * ring);
    const QPixmap haloGlyph = symbolPixmap(imageName_, halo_, glyphSize);
    const QPixmap glyph = symbolPixmap(imageName_, tint_, glyphSize);
    if (haloGlyph.isNull() || glyph.isNull())
        return {};
    QPixmap outline(size);
    outline.fill(Qt::transparent);
    QPainter outlinePainter(&outline);
    for (int dx = -ring; dx <= ring; ++dx)
        for (int dy = -ring; dy <= ring; ++dy)
            outlinePainter.drawPixmap(ring + dx, ring + dy, haloGlyph);
    outlinePainter.end();

    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setOpacity(haloOpacity);
    painter.drawPixmap(0, 0, outline);
    painter.setOpacity(1.0);
    painter.drawPixmap(ring, ring, glyph);
    painter.end();
    return pixmap;
}

} // namespace pinlet
