#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

namespace pinlet {

// Symbols of the setup steps, tinted and sized like the rest of the artwork. The outline check
// ("checkmark.circle") and the filled warning circle ("exclamationmark.circle.fill") are drawn
// here when the shared artwork set does not carry them; every other name comes from it.
QPixmap stepSymbolPixmap(const QString& name, const QColor& tint, int size, qreal devicePixelRatio);

} // namespace pinlet
