/*
 * Draws check boxes through one shared proxy over a fresh instance of the application's style.
 * After the base style has painted the box indicator, the proxy adds a one-pixel frame in the
 * dimmed text colour.
 */
#include "Views/Common/CheckBoxStyle.h"

#include "Views/Common/FormStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>

namespace pinlet {

CheckBoxStyle::CheckBoxStyle(QStyle* base) : QProxyStyle(base) {}

void CheckBoxStyle::apply(QCheckBox* box) {
    // QPointer drops back to null if the instance is ever deleted, so the next call makes a new
    // one instead of handing out a dangling pointer.
    static QPointer<CheckBoxStyle> shared;
    if (!shared) {
        // A new style is made from the current style's name, so the proxy wraps a base of its own.
        shared = new CheckBoxStyle(QStyleFactory::create(QApplication::style()->name()));
        shared->setParent(QCoreApplication::instance());
    }
    box->setStyle(shared);
}

void CheckBoxStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Only the box indicator gets the extra frame; every other primitive stays as the base style
    // drew it.
    if (element != PE_IndicatorCheckBox)
        return;
    // Keyboard focus keeps the style's own highlighted frame.
    if (option->state.testFlag(State_HasFocus) && option->state.testFlag(State_KeyboardFocusChange))
        return;
    // save() and restore() keep this pen, brush and render hint from reaching whatever the base
    // style paints next.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(formstyle::secondaryTextColor(option->palette), 1));
    // With a 1-pixel pen and no antialiasing, drawRect covers one pixel past the rect's right and
    // bottom edges, so the rect is shrunk by one. For a 13x13 rect at 0,0, the edges land on x 0
    // and 12, inside the indicator.
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

} // namespace pinlet
