#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>

class QLabel;
class QPalette;
class QPushButton;
class QWidget;

// The text styles, colours and button looks shared by the settings and onboarding windows. Sizes
// are logical pixels chosen to match the proportions of a native preferences window, so the
// windows read the same whatever the desktop's default font size is.
namespace pinlet::formstyle {

enum class TextStyle { body, headline, subheadline, caption, title2 };

enum class SystemColor { gray, blue, green, yellow, orange, red };

// The padding around the content of each settings tab.
inline constexpr QMargins tabPadding{40, 40, 40, 40};

// `base` supplies the family; size and weight come from the style.
QFont font(TextStyle style, const QFont& base = QFont());
void applyTextStyle(QWidget* widget, TextStyle style);

QColor systemColor(SystemColor color);
// The dimmed foreground used for descriptions and secondary values.
QColor secondaryTextColor(const QPalette& palette);
QColor secondaryTextColor(const QWidget* widget);
void applySecondaryColor(QWidget* widget);

// A plain-text label: texts that come from data are never read as markup.
QLabel* makeLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);

// The filled button in the accent colour, for a step's action.
void makeProminent(QPushButton* button);
// The platform's default button, one size up, for a window's main command.
void makeLarge(QPushButton* button);

} // namespace pinlet::formstyle
