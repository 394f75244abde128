/*
 * Builds the empty state of the Logs tab: a gray symbol, a headline and a secondary-coloured
 * detail line. They are stacked and centred horizontally, with equal stretches above and below
 * placing the group in the vertical middle.
 */
#include "Views/Settings/EmptyLogsView.h"

#include "Platform/SymbolImages.h"
#include "Views/Common/FormStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pinlet {

namespace {
// A symbol set in a 50-point font is about this tall.
constexpr int symbolSize = 50;
} // namespace

EmptyLogsView::EmptyLogsView(QWidget* parent) : QWidget(parent) {
    // The view expands in both directions so the centring stretches get the whole area the tab
    // offers.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);
    layout->addStretch(1);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("symbol"));
    // The pixmap is rendered once, at the device pixel ratio the widget reports during
    // construction.
    symbol_->setPixmap(symbolPixmap(QStringLiteral("doc.text"),
                                    formstyle::systemColor(formstyle::SystemColor::gray),
                                    QSize(symbolSize, symbolSize), devicePixelRatioF()));
    layout->addWidget(symbol_, 0, Qt::AlignHCenter);
    headline_ = formstyle::makeLabel(tr("No logs available yet"), formstyle::TextStyle::headline, this);
    layout->addWidget(headline_, 0, Qt::AlignHCenter);
    detail_ = formstyle::makeLabel(tr("Logs will appear here as they are generated"),
                                   formstyle::TextStyle::subheadline, this);
    formstyle::applySecondaryColor(detail_);
    layout->addWidget(detail_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

// Both accessors return the label's current text, which is the translated string set in the
// constructor.
QString EmptyLogsView::headline() const {
    return headline_->text();
}

QString EmptyLogsView::detail() const {
    return detail_->text();
}

} // namespace pinlet
