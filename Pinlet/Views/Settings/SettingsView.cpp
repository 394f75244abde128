/*
 * Builds the settings window's content: a centred tab bar with a thin rule under it, above a stack
 * that holds one page per tab. Tabs are added in display order, and each keeps its tab's raw value
 * as tab data, so a bar index and an enum value are never mixed up. A change of tab goes through
 * currentIndexChanged, which switches the page, refits the size and announces the new tab. The
 * size is worked out again from the selected page when the selection changes, and when that page's
 * layout asks for it through the event filter installed on every page.
 */
#include "Views/Settings/SettingsView.h"

#include "Platform/SymbolImages.h"
#include "Views/Common/FormStyle.h"
#include "Views/Settings/AboutSettingsView.h"
#include "Views/Settings/GeneralSettingsView.h"
#include "Views/Settings/LogsView.h"
#include "Views/Settings/PermissionsView.h"
#include "Views/Settings/StatusSettingsView.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace pinlet {

namespace {
constexpr int tabSymbolSize = 16;
} // namespace

SettingsView::SettingsView(AppStateManager* appStateManager, BrowserManager* browserManager, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    tabBar_ = new QTabBar;
    tabBar_->setDocumentMode(true);
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(false);
    tabBar_->setUsesScrollButtons(false);
    tabBar_->setIconSize(QSize(tabSymbolSize, tabSymbolSize));
    header_ = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(0, 8, 0, 0);
    headerLayout->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(tabBar_);
    bar->addStretch(1);
    headerLayout->addLayout(bar);
    auto* rule = new QFrame(header_);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Plain);
    rule->setFixedHeight(1);
    formstyle::followPalette(rule, [](QWidget* target, const QPalette& inherited) {
        QPalette palette = target->palette();
        palette.setColor(QPalette::WindowText, formstyle::tint(inherited, 0.12));
        target->setPalette(palette);
    });
    headerLayout->addWidget(rule);
    layout->addWidget(header_);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    general_ = new GeneralSettingsView;
    permissions_ = new PermissionsView(appStateManager);
    status_ = new StatusSettingsView(appStateManager, browserManager);
    logs_ = new LogsView;
    about_ = new AboutSettingsView(appStateManager);
    // The symbol colour is read once here, so the tab symbols keep this colour even if the palette
    // changes later.
    const QColor symbolTint = palette().color(QPalette::WindowText);
    for (const SettingsTab tab : settingsTabsInDisplayOrder) {
        QWidget* content = page(tab);
        // Bar indexes follow display order while the tab data holds raw values; for example Status
        // sits at index 2 but its data is 1.
        const int index = tabBar_->addTab(
            symbolImage(symbolName(tab), symbolTint, QSize(tabSymbolSize, tabSymbolSize)), labelText(tab));
        tabBar_->setTabData(index, rawValue(tab));
        pages_->addWidget(content);
        // Filtering each page lets eventFilter see that page's LayoutRequest events.
        content->installEventFilter(this);
    }

    // The signal is connected only after this, so the first selection and its page are set here
    // directly instead of through currentIndexChanged.
    tabBar_->setCurrentIndex(0);
    pages_->setCurrentWidget(page(selectedTab_));
    connect(tabBar_, &QTabBar::currentChanged, this, &SettingsView::currentIndexChanged);
    fitToSelectedTab();
}

QWidget* SettingsView::page(SettingsTab tab) const {
    switch (tab) {
    case SettingsTab::general:
        return general_;
    case SettingsTab::permissions:
        return permissions_;
    case SettingsTab::status:
        return status_;
    case SettingsTab::logs:
        return logs_;
    case SettingsTab::about:
        return about_;
    }
    return nullptr;
}

// Searches the bar for the tab whose data equals the raw value; for example logs is raw 3 and is
// found at index 3. Selecting it emits currentChanged, and currentIndexChanged then updates the
// page, the size and selectedTab_.
void SettingsView::setSelectedTab(SettingsTab tab) {
    for (int index = 0; index < tabBar_->count(); ++index) {
        if (tabBar_->tabData(index).toInt() == rawValue(tab))
            tabBar_->setCurrentIndex(index);
    }
}

// The tab is found from the raw value the bar stores, not from the index; a raw value outside 0 to
// 4 leaves the selection as it was.
void SettingsView::currentIndexChanged(int index) {
    const auto tab = settingsTabFromRawValue(tabBar_->tabData(index).toInt());
    if (!tab)
        return;
    selectedTab_ = *tab;
    pages_->setCurrentWidget(page(selectedTab_));
    fitToSelectedTab();
    emit selectedTabChanged(selectedTab_);
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    // The selected tab's content changed its size: follow it.
    if (event->type() == QEvent::LayoutRequest && watched == page(selectedTab_))
        fitToSelectedTab();
    return QWidget::eventFilter(watched, event);
}

void SettingsView::fitToSelectedTab() {
    // A stack of pages is as large as its largest page; pages that are not selected must not
    // count, so the height follows the selected one only.
    for (const SettingsTab tab : settingsTabsInDisplayOrder) {
        const auto policy = tab == selectedTab_ ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        page(tab)->setSizePolicy(policy, policy);
    }
    QWidget* selected = page(selectedTab_);
    const int preferred = selected->sizeHint().height();
    // Text that wraps makes a page taller at this width than its preferred size says.
    const int pageHeight =
        selected->hasHeightForWidth() ? std::max(preferred, selected->heightForWidth(fixedWidth)) : preferred;
    // Worked example: a header of 40 and a page of 500 give a size of 600 by 540; a page of 1300
    // would give 1340, which is capped at 1200.
    setFixedSize(fixedWidth, std::min(maximumContentHeight, header_->sizeHint().height() + pageHeight));
}

} // namespace pinlet
