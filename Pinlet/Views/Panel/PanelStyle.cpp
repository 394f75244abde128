#include "Views/Panel/PanelStyle.h"

#include <QLabel>

namespace pinlet::panelstyle {

QFont font(const QFont& base, qreal points, QFont::Weight weight) {
    QFont result = base;
    const qreal scale = points / bodyPoints;
    if (base.pointSizeF() > 0)
        result.setPointSizeF(base.pointSizeF() * scale);
    else if (base.pixelSize() > 0)
        result.setPixelSize(qMax(1, qRound(base.pixelSize() * scale)));
    result.setWeight(weight);
    return result;
}

QLabel* plainLabel(const QString& text, QPalette::ColorRole role, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(role);
    return label;
}

QColor hoverFill(const QPalette& palette) {
    QColor fill = palette.color(QPalette::WindowText);
    fill.setAlphaF(0.11f);
    return fill;
}

QColor separator(const QPalette& palette) {
    QColor line = palette.color(QPalette::WindowText);
    line.setAlphaF(0.16f);
    return line;
}

} // namespace pinlet::panelstyle
