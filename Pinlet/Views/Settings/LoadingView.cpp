/*
 * Stacks a busy indicator over a subheadline label, centred horizontally, with stretches above and
 * below centring the pair vertically.
 */
#include "Views/Settings/LoadingView.h"

#include "Views/Common/BusyIndicator.h"
#include "Views/Common/FormStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pinlet {

LoadingView::LoadingView(QWidget* parent) : QWidget(parent) {
    // The view expands so that the stretches can place the pair in the middle of whatever area it
    // is given.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->addStretch(1);
    indicator_ = new BusyIndicator(this);
    // A nested layout gives the spinner its own margins without padding the label.
    auto* indicatorHolder = new QVBoxLayout;
    // The system's default padding around the spinner.
    indicatorHolder->setContentsMargins(8, 8, 8, 8);
    indicatorHolder->addWidget(indicator_, 0, Qt::AlignHCenter);
    layout->addLayout(indicatorHolder);
    label_ = formstyle::makeLabel(tr("Loading logs..."), formstyle::TextStyle::subheadline, this);
    layout->addWidget(label_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QString LoadingView::text() const {
    return label_->text();
}

} // namespace pinlet
