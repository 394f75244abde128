/*
 * Builds the panel's top line from a bold product-name label and a status view, both parented to
 * the header and centred vertically inside its fixed insets.
 */
#include "Views/Panel/MenuHeader.h"

#include "Views/Panel/PanelStyle.h"
#include "Views/Panel/StatusView.h"

#include <QHBoxLayout>
#include <QLabel>

namespace pinlet {

MenuHeader::MenuHeader(BrowserManager* browserManager, AppStateManager* appStateManager, QWidget* parent)
    : QWidget(parent),
      productName_(panelstyle::plainLabel(QStringLiteral("Pinlet"), panelstyle::Tone::primary, this)),
      statusView_(new StatusView(browserManager, appStateManager, this)) {
    productName_->setFont(panelstyle::font(font(), panelstyle::bodyPoints, QFont::Bold));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(productName_, 0, Qt::AlignVCenter);
    // The stretch takes all the spare width, so the status view sits at the trailing end.
    layout->addStretch(1);
    layout->addWidget(statusView_, 0, Qt::AlignVCenter);
}

} // namespace pinlet
