/*
 * Produces tinted symbol pixmaps for the setup steps. It takes a name from the shared artwork set
 * when the set has it, and otherwise rasterises one of two embedded SVG drawings.
 */
#include "StepSymbols.h"

#include "Platform/SymbolImages.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace pinlet {

namespace {

// Same 24-unit grid and stroke weight as the shared artwork; black is replaced by the tint.
constexpr char checkmarkCircle[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
  <circle cx="12" cy="12" r="10.1" fill="none" stroke="#000" stroke-width="1.7"/>
  <path d="M7.4,12.4 L10.6,15.6 L16.6,8.8" fill="none" stroke="#000" stroke-width="1.9"
        stroke-linecap="round" stroke-linejoin="round"/>
</svg>)";

constexpr char exclamationmarkCircleFill[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">
  <path fill="#000" fill-rule="evenodd" d="M12,1.2 A10.8,10.8 0 1 1 11.99,1.2 Z
        M12,5.6 C11.1,5.6 10.5,6.3 10.55,7.2 L10.95,13.6 C11,14.2 11.45,14.6 12,14.6
        C12.55,14.6 13,14.2 13.05,13.6 L13.45,7.2 C13.5,6.3 12.9,5.6 12,5.6 Z
        M12,16 A1.35,1.35 0 1 0 12.01,16 Z"/>
</svg>)";

// Only these two names have drawings here; any other name gives null.
const char* drawing(const QString& name) {
    if (name == QLatin1String("checkmark.circle"))
        return checkmarkCircle;
    if (name == QLatin1String("exclamationmark.circle.fill"))
        return exclamationmarkCircleFill;
    return nullptr;
}

} // namespace

QPixmap stepSymbolPixmap(const QString& name, const QColor& tint, int size, qreal devicePixelRatio) {
    if (hasSymbol(name))
        return symbolPixmap(name, tint, QSize(size, size), devicePixelRatio);
    const char* svg = drawing(name);
    // A null pixmap comes back for a name with no drawing, a size of zero or less, or a pixel
    // ratio of zero or less.
    if (!svg || size <= 0 || devicePixelRatio <= 0)
        return {};
    QSvgRenderer renderer{QByteArray(svg)};
    // Worked example: size 16 at ratio 2 gives a 32 by 32 image, which lays out as 16 by 16 once
    // setDevicePixelRatio is applied.
    const int pixels = qRound(size * devicePixelRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    // SourceIn keeps the drawing's alpha and replaces its colour with the tint, so the black in
    // the drawings never shows.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    // The painter must end before the image is converted to a pixmap.
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}

} // namespace pinlet
