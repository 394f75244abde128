/*
 * Shows the status line as two stacked labels so that a change can slide in: the new text drops in
 * from above while the old one drops out below, and one parallel animation group moves both.
 * refresh derives the line from the disk-access state and the browser summary, swaps which label
 * is current and starts the group. layOutLabels sizes both labels to the view, elides their texts
 * and parks the current label at the top when no transition runs. While the view is hidden, a
 * change takes effect at once with no animation.
 */
#include "Views/Panel/StatusView.h"

#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"
#include "Views/Panel/PanelStyle.h"

#include <QEvent>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace pinlet {

namespace {

QLabel* statusLabel(QWidget* parent) {
    auto* label = panelstyle::plainLabel(QString(), panelstyle::Tone::secondary, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

StatusView::StatusView(BrowserManager* browserManager, AppStateManager* appStateManager, QWidget* parent)
    : QWidget(parent),
      browserManager_(browserManager),
      appStateManager_(appStateManager),
      current_(statusLabel(this)),
      outgoing_(statusLabel(this)),
      transition_(new QParallelAnimationGroup(this)) {
    setFont(panelstyle::font(font(), panelstyle::calloutPoints, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    outgoing_->hide();
    current_->setObjectName(QStringLiteral("statusText"));

    // The group holds exactly two animations, the arriving one first; refresh reads them back at
    // index 0 and 1 and retargets them to whichever label is current at that point.
    for (QLabel* label : {current_, outgoing_}) {
        auto* move = new QPropertyAnimation(label, "pos", transition_);
        move->setDuration(transitionMilliseconds);
        move->setEasingCurve(QEasingCurve::InOutQuad);
    }
    // Once the transition ends, the old text is dropped so that sizeHint shrinks back to the new
    // text's width, and the layout is asked again.
    connect(transition_, &QAbstractAnimation::finished, this, [this] {
        outgoing_->hide();
        outgoingText_.clear();
        updateGeometry();
        layOutLabels();
    });

    connect(browserManager_, &BrowserManager::connectedWebSocketsChanged, this, &StatusView::refresh);
    connect(appStateManager_, &AppStateManager::stateChanged, this, &StatusView::refresh);
    text_ = statusLine();
    elide(current_, text_);
}

QString StatusView::statusLine() const {
    const QString summary = browserManager_->connectedBrowsersSummary();
    return statusLine(appStateManager_->diskAccessState(), summary);
}

QString StatusView::statusLine(const DiskAccessState& state, const QString& connectedBrowsersSummary) {
    // With disk access, an empty browser summary reads "Ready"; in every other state the state's
    // own text is shown, whatever browsers are connected.
    if (state.kind() == DiskAccessState::Kind::hasDiskAccess)
        return connectedBrowsersSummary.isEmpty() ? QStringLiteral("Ready") : connectedBrowsersSummary;
    return state.statusText();
}

void StatusView::refresh() {
    const QString line = statusLine();
    if (line == text_)
        return;
    // A change in the middle of a transition starts from where the last one was heading.
    if (isInTransition())
        transition_->setCurrentTime(transition_->totalDuration());

    outgoingText_ = text_;
    text_ = line;
    // This comes before the labels move, so the width hint already covers both the old and the new
    // text.
    updateGeometry();
    // Hidden: no animation runs; the old text is dropped and the new one is laid out directly.
    if (!isVisible()) {
        outgoingText_.clear();
        layOutLabels();
        return;
    }
    // The label that showed the old text becomes the outgoing one, and the "statusText" object
    // name follows the current label.
    std::swap(current_, outgoing_);
    current_->setObjectName(QStringLiteral("statusText"));
    outgoing_->setObjectName(QString());
    layOutLabels();
    // For example, at a height of 16 the new label starts at y=-16 and the old one ends at y=16;
    // the view clips both.
    const int h = height();
    auto* arriving = static_cast<QPropertyAnimation*>(transition_->animationAt(0));
    auto* leaving = static_cast<QPropertyAnimation*>(transition_->animationAt(1));
    arriving->setTargetObject(current_);
    arriving->setStartValue(QPoint(0, -h));
    arriving->setEndValue(QPoint(0, 0));
    leaving->setTargetObject(outgoing_);
    leaving->setStartValue(QPoint(0, 0));
    leaving->setEndValue(QPoint(0, h));
    // The label is placed at its start position before it is shown, so it never flashes at y=0
    // before the first frame.
    current_->move(0, -h);
    current_->show();
    outgoing_->show();
    transition_->start();
}

bool StatusView::isInTransition() const {
    return transition_->state() == QAbstractAnimation::Running;
}

QSize StatusView::sizeHint() const {
    const QFontMetrics metrics(font());
    // While the old text leaves, keep room for the wider of the two.
    const int width = std::max(metrics.horizontalAdvance(text_), metrics.horizontalAdvance(outgoingText_));
    return QSize(width + 1, metrics.height());
}

QSize StatusView::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    // The minimum is one ellipsis wide, so the line can shrink down to just "…".
    return QSize(metrics.horizontalAdvance(QStringLiteral("…")) + 1, metrics.height());
}

void StatusView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layOutLabels();
}

void StatusView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOutLabels();
}

void StatusView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        layOutLabels();
    }
}

void StatusView::layOutLabels() {
    for (QLabel* label : {current_, outgoing_})
        label->resize(size());
    elide(current_, text_);
    elide(outgoing_, outgoingText_);
    // During a transition the animations own the positions.
    if (!isInTransition())
        current_->move(0, 0);
}

void StatusView::elide(QLabel* label, const QString& text) const {
    // Measuring text loads the fonts, which an application whose panel nobody has opened yet
    // does not need; the text is cut to the width it has once it is shown.
    if (!isVisible()) {
        label->setText(text);
        return;
    }
    label->setText(QFontMetrics(font()).elidedText(text, Qt::ElideRight, width()));
}

} // namespace pinlet
