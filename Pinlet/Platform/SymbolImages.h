#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace pinlet {

// The project's own artwork, looked up by the names the views use. Symbols ("lock.circle.fill",
// "gearshape", ...) are monochrome drawings: they carry no colour of their own and are drawn in
// the tint the caller asks for, so they follow the palette. Application images ("icon",
// "menu.icon") are the tray glyph and the full-colour application icon.
//
// Unknown names give a null pixmap or icon rather than a placeholder, so a misspelt name shows up
// in tests instead of as a blank square on screen.

// Every symbol name known to the artwork set, sorted.
QStringList symbolNames();
bool hasSymbol(const QString& name);

// The symbol fitted into `size` (aspect ratio kept, centred) and filled with `tint`, rendered
// for the given device pixel ratio. Also resolves "menu.icon", the monochrome tray glyph.
QPixmap symbolPixmap(const QString& name, const QColor& tint, const QSize& size,
                     qreal devicePixelRatio = 1.0);
// The same as an icon, with crisp renderings at 1x and 2x.
QIcon symbolImage(const QString& name, const QColor& tint, const QSize& size);

// A full-colour application image ("icon", or the untinted "menu.icon") in the usual icon sizes.
QIcon appImage(const QString& name);
QPixmap appPixmap(const QString& name, const QSize& size, qreal devicePixelRatio = 1.0);

} // namespace pinlet
