/*
 * Derives the panel's fonts, plain labels and tint colours from the desktop font and the current
 * palette.
 */
#include "Views/Panel/PanelStyle.h"

#include "Views/Common/FormStyle.h"

#include <QLabel>

namespace pinlet::panelstyle {

QFont font(const QFont& base, qreal points, QFont::Weight weight) {
    QFont result = base;
    // The ratio to the 13-point body size: for 11 points it is 11/13, so a 13pt base becomes 11pt
    // and a 20px base becomes round(16.92) = 17px.
    const qreal scale = points / bodyPoints;
    // A font set in pixels reports a point size of -1, so it is scaled by pixels instead, never
    // below 1; a font with neither size set keeps its size.
    if (base.pointSizeF() > 0)
        result.setPointSizeF(base.pointSizeF() * scale);
    else if (base.pixelSize() > 0)
        result.setPixelSize(qMax(1, qRound(base.pixelSize() * scale)));
    result.setWeight(weight);
    return result;
}

QLabel* plainLabel(const QString& text, Tone tone, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::WindowText);
    if (tone == Tone::secondary)
        formstyle::applySecondaryColor(label);
    return label;
}

QColor hoverFill(const QPalette& palette) {
    return formstyle::tint(palette, 0.11);
}

QColor separator(const QPalette& palette) {
    return formstyle::tint(palette, 0.16);
}

} // namespace pinlet::panelstyle
