#include "Views/Common/FormStyle.h"

#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

namespace pinlet::formstyle {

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
    return QColor(0x8e, 0x8e, 0x93);
}

QColor secondaryTextColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

QColor secondaryTextColor(const QWidget* widget) {
    return secondaryTextColor(widget->palette());
}

void applySecondaryColor(QWidget* widget) {
    QPalette palette = widget->palette();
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
    applyTextStyle(button, TextStyle::body);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: #007aff; color: white; border: none;"
                       " border-radius: 6px; padding: 4px 14px; }"
                       "QPushButton:hover { background-color: #1a88ff; }"
                       "QPushButton:pressed { background-color: #0062cc; }"
                       "QPushButton:focus { outline: none; }"));
}

void makeLarge(QPushButton* button) {
    applyTextStyle(button, TextStyle::body);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background-color: palette(button); color: palette(button-text);"
                       " border: 1px solid rgba(0, 0, 0, 0.18); border-radius: 7px; padding: 6px 18px; }"
                       "QPushButton:hover { background-color: palette(midlight); }"
                       "QPushButton:pressed { background-color: palette(mid); }"));
}

} // namespace pinlet::formstyle
