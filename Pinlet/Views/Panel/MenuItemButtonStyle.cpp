/*
 * Implements the panel's row button. The constructors lay out a label followed by a stretch. A
 * hover hook drives a flag that paintEvent turns into a rounded fill. setMenuShortcut adds, on
 * first use, a window-wide shortcut and a trailing hint label.
 */
#include "Views/Panel/MenuItemButtonStyle.h"

#include "Views/Panel/PanelStyle.h"
#include "Views/Panel/TrackingHover.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>

namespace pinlet {

MenuItemButtonStyle::MenuItemButtonStyle(const QString& text, QWidget* parent)
    : MenuItemButtonStyle(panelstyle::plainLabel(text), parent) {
    setAccessibleName(text);
}

MenuItemButtonStyle::MenuItemButtonStyle(QWidget* label, QWidget* parent)
    : QAbstractButton(parent), layout_(new QHBoxLayout(this)), label_(label) {
    layout_->setContentsMargins(horizontalInset, verticalInset, horizontalInset, verticalInset);
    layout_->setSpacing(horizontalInset);
    layout_->addWidget(label_, 0, Qt::AlignLeft | Qt::AlignVCenter);
    // The stretch keeps the label at the leading edge; a shortcut hint added later goes after the
    // stretch, at the trailing edge.
    layout_->addStretch(1);
    // The row handles every click itself, wherever inside it lands.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    onTrackingHover(this, [this](bool inside) { setHovering(inside); });
}

void MenuItemButtonStyle::setMenuShortcut(const QKeySequence& shortcut) {
    // The shortcut and the hint are created on the first call only; later calls change just the
    // key and the hint text, so repeated calls never stack shortcuts or hints.
    if (!shortcut_) {
        shortcut_ = new QShortcut(this);
        shortcut_->setContext(Qt::WindowShortcut);
        connect(shortcut_, &QShortcut::activated, this, &QAbstractButton::click);
    }
    shortcut_->setKey(shortcut);
    if (!shortcutHint_) {
        shortcutHint_ = panelstyle::plainLabel(QString(), panelstyle::Tone::secondary);
        shortcutHint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout_->addWidget(shortcutHint_, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    shortcutHint_->setText(shortcut.toString(QKeySequence::NativeText));
}

QKeySequence MenuItemButtonStyle::menuShortcut() const {
    return shortcut_ ? shortcut_->key() : QKeySequence();
}

void MenuItemButtonStyle::paintEvent(QPaintEvent*) {
    // A row that is not hovered draws nothing of its own, so at rest only its children show over
    // the parent's background.
    if (!hovering_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, panelstyle::hoverFill(palette()));
}

void MenuItemButtonStyle::setHovering(bool hovering) {
    // Repeated reports of the same state neither repaint nor emit.
    if (hovering_ == hovering)
        return;
    hovering_ = hovering;
    update();
    emit hoveringChanged(hovering_);
}

} // namespace pinlet
