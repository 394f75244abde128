/*
 * Builds a horizontal header bar with the bold product name at the leading edge and a StatusView
 * at the trailing edge. A stretch between them pushes the two apart, and both sit vertically
 * centred inside an even margin.
 */
#include "MenuHeader.h"

#include "PanelStyle.h"
#include "StatusView.h"

#include <QHBoxLayout>
#include <QLabel>

namespace pinlet {

MenuHeader::MenuHeader(BrowserManager* browserManager, AppStateManager* appStateManager, QWidget* parent)
    : QWidget(parent),
      productName_(new QLabel(QStringLiteral("Pinlet"), this)),
      statusView_(new StatusView(browserManager, appStateManager, this)) {
    // Plain text makes the label show the name literally rather than parse it as rich text.
    productName_->setTextFormat(Qt::PlainText);
    productName_->setFont(panelstyle::font(font(), panelstyle::bodyPoints, QFont::Bold));
    productName_->setForegroundRole(QPalette::WindowText);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->addWidget(productName_, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(statusView_, 0, Qt::AlignVCenter);
}

} // namespace pinlet
