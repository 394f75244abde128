/*
 * Derives fonts, fixed colours, a dimmed text colour and button looks from a base font and a
 * palette. A look that depends on the palette is kept current by a PaletteFollower that
 * followPalette attaches to its widget. The follower is a child of that widget and filters the
 * widget's own events. It calls the given function with the inherited palette once at once, and
 * again on parent, palette or application palette changes. A flag keeps the function's own palette
 * or style sheet change from calling it back. applySecondaryColor and makeLarge build on it; the
 * other helpers set their values once.
 */
#include "Views/Common/FormStyle.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace pinlet::formstyle {

namespace {

// How much of the text colour the dimmed colour keeps. Over the light palettes of common
// desktops this gives the contrast of a native secondary label (about 4:1 on the window).
constexpr qreal secondaryStrength = 0.6;

// Straight interpolation per channel: amount 0 gives `from`, 1 gives `to`. From window 1.0 toward
// text 0.0 at 0.6, each channel is 1.0 + (0.0 − 1.0) × 0.6 = 0.4. Both alphas are ignored and the
// result is opaque.
QColor blend(const QColor& from, const QColor& to, qreal amount) {
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * amount,
                            from.greenF() + (to.greenF() - from.greenF()) * amount,
                            from.blueF() + (to.blueF() - from.blueF()) * amount);
}

// Reads the parent's palette, not the widget's own, because the widget's own palette holds the
// derived colours written into it. A window has no parent and falls back to the application
// palette for its class.
QPalette inheritedPalette(const QWidget* widget) {
    return widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette(widget);
}

// Re-applies a derived look when the palette it was derived from changes: a new parent, a
// parent whose palette changed, or a new application palette.
class PaletteFollower : public QObject {
public:
    // The widget is the QObject parent, so the follower is destroyed with it. The constructor
    // applies the look once right away.
    PaletteFollower(QWidget* widget, std::function<void(QWidget*, const QPalette&)> apply)
        : QObject(widget), widget_(widget), apply_(std::move(apply)) {
        widget_->installEventFilter(this);
        reapply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // applying_ is true only while apply_ runs, so events that apply_'s own setPalette or
        // setStyleSheet raise do not call it again.
        if (watched == widget_ && !applying_) {
            switch (event->type()) {
            case QEvent::ParentChange:
            case QEvent::PaletteChange:
            case QEvent::ApplicationPaletteChange:
                reapply();
                break;
            default:
                break;
            }
        }
        // The event is never consumed; the widget still handles it.
        return QObject::eventFilter(watched, event);
    }

private:
    void reapply() {
        applying_ = true;
        apply_(widget_, inheritedPalette(widget_));
        applying_ = false;
    }

    QWidget* widget_;
    std::function<void(QWidget*, const QPalette&)> apply_;
    bool applying_ = false;
};

} // namespace

// Copies `base` so its family is kept; setPixelSize replaces any point size it had.
QFont font(TextStyle style, const QFont& base) {
    QFont result = base;
    switch (style) {
    case TextStyle::body:
        result.setPixelSize(13);
        result.setWeight(QFont::Normal);
        break;
    case TextStyle::headline:
        result.setPixelSize(13);
        result.setWeight(QFont::DemiBold);
        break;
    case TextStyle::subheadline:
        result.setPixelSize(11);
        result.setWeight(QFont::Normal);
        break;
    case TextStyle::caption:
        result.setPixelSize(10);
        result.setWeight(QFont::Normal);
        break;
    case TextStyle::title2:
        result.setPixelSize(17);
        result.setWeight(QFont::Normal);
        break;
    }
    return result;
}

void applyTextStyle(QWidget* widget, TextStyle style) {
    widget->setFont(font(style, widget->font()));
}

QColor systemColor(SystemColor color) {
    switch (color) {
    case SystemColor::gray:
        return QColor(0x8e, 0x8e, 0x93);
    case SystemColor::blue:
        return QColor(0x00, 0x7a, 0xff);
    case SystemColor::green:
        return QColor(0x28, 0xcd, 0x41);
    case SystemColor::yellow:
        return QColor(0xff, 0xcc, 0x00);
    case SystemColor::orange:
        return QColor(0xff, 0x95, 0x00);
    case SystemColor::red:
        return QColor(0xff, 0x3b, 0x30);
    }
    // Reached only for a value outside the enum, which gets gray.
    return QColor(0x8e, 0x8e, 0x93);
}

QColor secondaryTextColor(const QPalette& palette) {
    // The result keeps 60% of the text colour. For a dark palette with window 0.2 and text 1.0,
    // each channel is 0.2 + (1.0 − 0.2) × 0.6 = 0.68.
    return blend(palette.color(QPalette::Window), palette.color(QPalette::WindowText), secondaryStrength);
}

QColor secondaryTextColor(const QWidget* widget) {
    return secondaryTextColor(widget->palette());
}

void applySecondaryColor(QWidget* widget) {
    // A label inside a button would otherwise draw with the button's text colour.
    widget->setForegroundRole(QPalette::WindowText);
    // The colour is computed from the inherited palette, not the target's own. Running the
    // function again therefore gives the same colour instead of dimming an already dimmed one.
    followPalette(widget, [](QWidget* target, const QPalette& inherited) {
        const QColor dimmed = secondaryTextColor(inherited);
        QPalette palette = target->palette();
        palette.setColor(QPalette::WindowText, dimmed);
        palette.setColor(QPalette::Text, dimmed);
        target->setPalette(palette);
    });
}

QColor tint(const QPalette& palette, qreal opacity) {
    QColor color = palette.color(QPalette::WindowText);
    // Only the alpha changes; the text colour's RGB is kept.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QString styleSheetColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

void followPalette(QWidget* widget, std::function<void(QWidget*, const QPalette&)> apply) {
    // The follower is owned by the widget through its QObject parent, so nothing needs to keep the
    // pointer.
    new PaletteFollower(widget, std::move(apply));
}

QLabel* makeLabel(const QString& text, TextStyle style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(label, style);
    return label;
}

void makeProminent(QPushButton* button) {
    applyTextStyle(button, TextStyle::body);
    button->setCursor(Qt::PointingHandCursor);
    // The colours are fixed here and not taken from the palette, so this look does not change with
    // the desktop's scheme.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #007aff; color: white; border: none;"
                       " border-radius: 6px; padding: 4px 14px; }"
                       "QPushButton:hover { background-color: #1a88ff; }"
                       "QPushButton:pressed { background-color: #0062cc; }"
                       "QPushButton:focus { outline: none; }"));
}

void makeLarge(QPushButton* button) {
    applyTextStyle(button, TextStyle::body);
    // The border is the inherited text colour at 0.18 opacity, rebuilt whenever the inherited
    // palette changes.
    followPalette(button, [](QWidget* target, const QPalette& inherited) {
        const QString sheet =
            QStringLiteral("QPushButton { background-color: palette(button); color: palette(button-text);"
                           " border: 1px solid %1; border-radius: 7px; padding: 6px 18px; }"
                           "QPushButton:hover { background-color: palette(midlight); }"
                           "QPushButton:pressed { background-color: palette(mid); }")
                .arg(styleSheetColor(tint(inherited, 0.18)));
        // Comparing first means a palette change that leaves the border colour as it was does not
        // reset the sheet.
        if (target->styleSheet() != sheet)
            target->setStyleSheet(sheet);
    });
}

} // namespace pinlet::formstyle
