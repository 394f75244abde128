#include "Views/Panel/CodesView.h"

#include "Messages/MessageManager.h"
#include "Platform/AnalyticsClient.h"
#include "Platform/Application.h"
#include "Platform/Clipboard.h"
#include "Platform/SymbolImages.h"
#include "Services/BrowserManager.h"
#include "Views/Common/ElidedLabel.h"
#include "Views/Common/FormStyle.h"
#include "Views/Panel/MenuItemButtonStyle.h"
#include "Views/Panel/PanelStyle.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <ranges>

namespace pinlet {

namespace {

constexpr int inset = 9;
constexpr int verticalInset = 3;
constexpr int iconSpacing = 9;
constexpr int lineSpacing = 2;
constexpr int rowTrailingInset = 6;
const QString iconName = QStringLiteral("codeIcon");

QWidget* insetBox(QWidget* content, int horizontal, int vertical) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->addWidget(content);
    return box;
}

} // namespace

CodesView::CodesView(MessageManager* messageManager, BrowserManager* browserManager, QWidget* parent)
    : QWidget(parent),
      messageManager_(messageManager),
      browserManager_(browserManager),
      emptyText_(
          panelstyle::plainLabel(QStringLiteral("No recent codes found"), panelstyle::Tone::secondary)),
      rowsBox_(new QWidget),
      rowsLayout_(new QVBoxLayout(rowsBox_)) {
    auto* heading = panelstyle::plainLabel(QStringLiteral("Recent codes"), panelstyle::Tone::secondary);
    heading->setFont(panelstyle::font(font(), panelstyle::calloutPoints, QFont::DemiBold));
    emptyText_->setFont(panelstyle::font(font(), 12.0));

    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(insetBox(heading, inset, verticalInset));
    layout->addWidget(insetBox(emptyText_, inset, verticalInset));
    layout->addWidget(rowsBox_);

    connect(messageManager_, &MessageManager::messagesChanged, this, &CodesView::refresh);
    refresh();
}

void CodesView::selectCode(const MessagePair& pair) {
    AnalyticsClient::capture(QStringLiteral("pinlet.copyToClipboard"));
    browserManager_->sendNotificationToBrowsers(pair);
    messageManager_->copyCodeToClipboard(pair,
                                         [](const QString& code) { Clipboard::shared().setText(code); });
    for (QWidget* window : Application::windows()) {
        if (window->windowTitle() == QLatin1String("Pinlet")) {
            window->close();
            break;
        }
    }
}

void CodesView::refresh() {
    // Rows are laid out, and so their text measured and the fonts loaded, only for a panel that
    // is shown: an application whose panel nobody opens has no need of either.
    if (!isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    const auto& messages = messageManager_->messages();
    // The newest three, read from the end of the list without copying it.
    auto newest = messages | std::views::reverse | std::views::take(maximumRows);

    std::map<std::string, MenuItemButtonStyle*> kept;
    QList<MenuItemButtonStyle*> ordered;
    for (const MessagePair& pair : newest) {
        const std::string& guid = pair.first.guid;
        MenuItemButtonStyle* row = nullptr;
        if (auto found = rowsByGuid_.find(guid); found != rowsByGuid_.end()) {
            row = found->second;
            rowsByGuid_.erase(found);
        } else {
            row = makeRow(pair);
        }
        kept.emplace(guid, row);
        ordered.append(row);
    }
    // Rows whose message dropped out of the newest three go, and their state with them. Deleted
    // later, as this may run while the event that led here is still being delivered to a row.
    for (auto& [guid, row] : rowsByGuid_) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    rowsByGuid_ = std::move(kept);

    for (int index = 0; index < ordered.size(); ++index) {
        if (rowsLayout_->indexOf(ordered[index]) != index) {
            rowsLayout_->removeWidget(ordered[index]);
            rowsLayout_->insertWidget(index, ordered[index]);
        }
    }
    emptyText_->parentWidget()->setVisible(messages.empty());
    rowsBox_->setVisible(!messages.empty());
}

QList<MenuItemButtonStyle*> CodesView::rows() const {
    QList<MenuItemButtonStyle*> result;
    for (int index = 0; index < rowsLayout_->count(); ++index) {
        if (auto* row = qobject_cast<MenuItemButtonStyle*>(rowsLayout_->itemAt(index)->widget()))
            result.append(row);
    }
    return result;
}

void CodesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_)
        refresh();
}

void CodesView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        for (auto& [guid, row] : rowsByGuid_) {
            if (auto* icon = row->findChild<QLabel*>(iconName))
                paintIcon(icon);
        }
    }
}

MenuItemButtonStyle* CodesView::makeRow(const MessagePair& pair) {
    const ParsedOTP& otp = pair.second;
    const QString code = QString::fromStdString(otp.code);
    const QString service = otp.service ? QString::fromStdString(*otp.service) : QStringLiteral("unknown");

    auto* content = new QWidget;
    auto* layout = new QHBoxLayout(content);
    layout->setContentsMargins(0, 0, rowTrailingInset, 0);
    layout->setSpacing(iconSpacing);

    auto* icon = new QLabel;
    icon->setFixedSize(iconSide, iconSide);
    icon->setObjectName(iconName);
    layout->addWidget(icon, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(lineSpacing);
    // A code or service name too long for the panel's fixed width is cut at its end, inside the
    // row's insets, rather than clipped at the panel's edge.
    auto* codeLabel = new ElidedLabel(code);
    codeLabel->setObjectName(QStringLiteral("code"));
    auto* serviceLabel = new ElidedLabel(service);
    formstyle::applySecondaryColor(serviceLabel);
    serviceLabel->setObjectName(QStringLiteral("service"));
    serviceLabel->setFont(panelstyle::font(font(), panelstyle::caption2Points));
    // An empty service keeps its (empty) line, so every row has the same height.
    QLabel sample(QStringLiteral("Xg"));
    sample.setFont(serviceLabel->font());
    serviceLabel->setMinimumHeight(sample.sizeHint().height());
    auto* dimmed = new QGraphicsOpacityEffect(serviceLabel);
    dimmed->setOpacity(0.8);
    serviceLabel->setGraphicsEffect(dimmed);
    lines->addWidget(codeLabel);
    lines->addWidget(serviceLabel);
    layout->addLayout(lines);

    auto* row = new MenuItemButtonStyle(content, rowsBox_);
    row->setAccessibleName(code + QLatin1Char(' ') + service);
    paintIcon(icon);
    // The pair is copied into the action: the list it came from may grow while the row lives.
    connect(row, &QAbstractButton::clicked, this, [this, pair] { selectCode(pair); });
    return row;
}

void CodesView::paintIcon(QLabel* icon) const {
    icon->setPixmap(symbolPixmap(QStringLiteral("lock.circle.fill"), palette().color(QPalette::WindowText),
                                 QSize(iconSide, iconSide), devicePixelRatioF()));
}

} // namespace pinlet
