/*
 * Renders one of three status symbols as a fixed 16 by 16 pixmap in a label. It picks the symbol
 * name and the system colour from the status, and redraws only when the status actually changes.
 */
#include "Views/Settings/StatusIndicatorView.h"

#include "Platform/SymbolImages.h"
#include "Views/Common/FormStyle.h"

namespace pinlet {

namespace {
// The default symbol size of body text.
constexpr int symbolSize = 16;
} // namespace

StatusIndicatorView::StatusIndicatorView(StatusIndicator status, QWidget* parent)
    : QLabel(parent), status_(status) {
    setFixedSize(symbolSize, symbolSize);
    // Drawn at once, so the label shows its first status before any call to setStatus.
    draw();
}

void StatusIndicatorView::setStatus(StatusIndicator status) {
    // Setting the same status again skips rebuilding the pixmap.
    if (status == status_)
        return;
    status_ = status;
    draw();
}

QString StatusIndicatorView::symbolName(StatusIndicator status) {
    switch (status) {
    case StatusIndicator::success:
        return QStringLiteral("checkmark.circle.fill");
    case StatusIndicator::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case StatusIndicator::error:
        return QStringLiteral("xmark.circle.fill");
    }
    // Only a value outside the three cases reaches here, and it gives an empty name.
    return {};
}

QColor StatusIndicatorView::color(StatusIndicator status) {
    switch (status) {
    case StatusIndicator::success:
        return formstyle::systemColor(formstyle::SystemColor::green);
    case StatusIndicator::warning:
        return formstyle::systemColor(formstyle::SystemColor::yellow);
    case StatusIndicator::error:
        return formstyle::systemColor(formstyle::SystemColor::red);
    }
    return {};
}

void StatusIndicatorView::draw() {
    // The widget's device pixel ratio is passed so the symbol is rendered for the density of the
    // screen rather than scaled up.
    setPixmap(symbolPixmap(symbolName(status_), color(status_), QSize(symbolSize, symbolSize),
                           devicePixelRatioF()));
}

} // namespace pinlet
