#pragma once

#include <QProxyStyle>

class QCheckBox;

namespace pinlet {

// Fusion, the style Qt 6 draws with on desktops that bring none of their own, frames a check box
// in a shade of the window colour that all but vanishes in a dark palette. This style draws that
// frame in the dimmed text colour instead, so that an unchecked box shows in light and dark
// palettes alike; everything else is the application's style.
class CheckBoxStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Gives the box the one shared instance, made on first use and owned by the application.
    static void apply(QCheckBox* box);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;

private:
    explicit CheckBoxStyle(QStyle* base);
};

} // namespace pinlet
