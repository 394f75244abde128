/*
 * Gives labels and buttons text sizes, fixed system colours, a dimmed text colour and button style
 * sheets, each set once when its helper is called. Nothing here is applied again later. A palette
 * change after the call leaves the colours and sheets as they were set.
 */
#include "FormStyle.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace pinlet::formstyle {

// Copies `base` for its family; the pixel size and weight replace whatever it had.
QFont font(TextStyle style, const QFont& base) {
    QFont result = base;
    switch (style) {
    case TextStyle::Body:
        result.setPixelSize(13);
        result.setWeight(QFont::Normal);
        break;
    case TextStyle::Headline:
        result.setPixelSize(13);
        result.setWeight(QFont::DemiBold);
        break;
    case TextStyle::Subheadline:
        result.setPixelSize(11);
        result.setWeight(QFont::Normal);
        break;
    case TextStyle::Caption:
        result.setPixelSize(10);
        result.setWeight(QFont::Normal);
        break;
    case TextStyle::Title2:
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
    case SystemColor::Gray:
        return QColor(0x8e, 0x8e, 0x93);
    case SystemColor::Blue:
        return QColor(0x00, 0x7a, 0xff);
    case SystemColor::Green:
        return QColor(0x28, 0xcd, 0x41);
    case SystemColor::Yellow:
        return QColor(0xff, 0xcc, 0x00);
    case SystemColor::Orange:
        return QColor(0xff, 0x95, 0x00);
    case SystemColor::Red:
        return QColor(0xff, 0x3b, 0x30);
    }
    // Reached only for a value outside the enum, which gets gray.
    return QColor(0x8e, 0x8e, 0x93);
}

QColor secondaryTextColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    // The colour is dimmed by alpha, so the background shows through it. Black text at 0.55 over
    // white shows as a grey of about 255 × 0.45 ≈ 115 per channel.
    color.setAlphaF(0.55f);
    return color;
}

QColor secondaryTextColor(const QWidget* widget) {
    return secondaryTextColor(widget->palette());
}

void applySecondaryColor(QWidget* widget) {
    // The colour is computed from the widget's palette as it stands at the time of the call.
    QPalette palette = widget->palette();
    // Text gets the same colour as WindowText, so parts drawn with the Text role are dimmed too.
    palette.setColor(QPalette::WindowText, secondaryTextColor(widget));
    palette.setColor(QPalette::Text, secondaryTextColor(widget));
    widget->setPalette(palette);
}

QLabel* makeLabel(const QString& text, TextStyle style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    applyTextStyle(label, style);
    return label;
}

void makeProminent(QPushButton* button) {
    applyTextStyle(button, TextStyle::Body);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #007aff; color: white; border: none;"
                       " border-radius: 6px; padding: 4px 14px; }"
                       "QPushButton:hover { background-color: #1a88ff; }"
                       "QPushButton:pressed { background-color: #0062cc; }"
                       "QPushButton:focus { outline: none; }"));
}

void makeLarge(QPushButton* button) {
    applyTextStyle(button, TextStyle::Body);
    // The border is a fixed translucent black. The palette(...) entries are filled in from the
    // widget's palette by the style sheet.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: palette(button); color: palette(button-text);"
                       " border: 1px solid rgba(0, 0, 0, 0.18); border-radius: 7px; padding: 6px 18px; }"
                       "QPushButton:hover { background-color: palette(midlight); }"
                       "QPushButton:pressed { background-color: palette(mid); }"));
}

} // namespace pinlet::formstyle
