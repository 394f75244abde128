/*
 * Draws a label's text cut at the right to fit its width, while the label's own text stays whole.
 */
#include "Views/Common/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace pinlet {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
}

QString ElidedLabel::shownText() const {
    // Uses contentsRect(), so margins are left out of the width. elidedText returns the text
    // unchanged when it fits.
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const {
    // The width is only that of an ellipsis, so a layout may shrink the label down to "…".
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shownText(), foregroundRole());
}

} // namespace pinlet
