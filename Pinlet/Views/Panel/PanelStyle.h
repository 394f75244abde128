#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QLabel;
class QWidget;

// The panel's type and colour scale. The layout was designed around a 13-point body text with
// callout, caption and fixed sizes relative to it; here every size is scaled from the desktop's
// own font, so the panel follows the user's font settings while keeping those proportions.
namespace pinlet::panelstyle {

constexpr qreal bodyPoints = 13.0;
constexpr qreal calloutPoints = 12.0;
constexpr qreal caption2Points = 11.0;

// `base` scaled from the 13-point body size to `points`, at `weight`.
QFont font(const QFont& base, qreal points, QFont::Weight weight = QFont::Normal);

// Primary text, or the dimmed colour of headings, captions, hints and the status line, which
// the panel shares with the other windows.
enum class Tone { primary, secondary };

// A label in `tone` that shows `text` exactly as given: codes, service names and status texts
// come from outside and are never read as markup.
QLabel* plainLabel(const QString& text, Tone tone = Tone::primary, QWidget* parent = nullptr);

// The faint fill behind a hovered row: the text colour at a low opacity, so it reads as a tint
// of the background in light and dark palettes alike.
QColor hoverFill(const QPalette& palette);
// The hairline between the codes and the commands.
QColor separator(const QPalette& palette);

} // namespace pinlet::panelstyle
