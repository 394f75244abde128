#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>

#include <functional>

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

// The dimmed foreground of every window of ours, panel included: descriptions, secondary values,
// headings, captions, hints and the status line. It is the palette's text colour blended toward
// its window colour, opaque, so a dark palette dims toward dark as a light one dims toward light
// (a palette's placeholder colour cannot serve: a desktop may leave it black in a dark scheme).
QColor secondaryTextColor(const QPalette& palette);
QColor secondaryTextColor(const QWidget* widget);
// Draws the widget's text in the dimmed colour of the palette it inherits, and keeps doing so
// when the desktop's palette changes.
void applySecondaryColor(QWidget* widget);
// The window's text colour at `opacity`: lines and fills that tint whatever lies below them.
QColor tint(const QPalette& palette, qreal opacity);

// A colour as a style sheet writes it.
QString styleSheetColor(const QColor& color);

// Calls `apply` with the palette the widget inherits (its parent's, or the application's for a
// window), now and whenever that palette changes, for looks that a desktop's palette decides but
// a style sheet or a widget's own palette has to be told. `apply` may set the widget's palette
// or style sheet; it is not called again for its own changes.
void followPalette(QWidget* widget, std::function<void(QWidget*, const QPalette&)> apply);

// A plain-text label: texts that come from data are never read as markup.
QLabel* makeLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);

// The filled button in the accent colour, for a step's action.
void makeProminent(QPushButton* button);
// The platform's default button, one size up, for a window's main command.
void makeLarge(QPushButton* button);

} // namespace pinlet::formstyle
