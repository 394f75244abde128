#pragma once

#include <QColor>
#include <QHash>
#include <QIconEngine>
#include <QPixmap>
#include <QString>

namespace pinlet {

// The tray glyph in the palette's text colour, ringed by the palette's window colour, drawn at a
// size when the tray first asks for it and kept for the next time. A tray shows its icons at one
// size or two, and drawing the artwork costs far more than keeping its pixels: drawing every size
// a tray might ask for, up front, made the icon the dearest part of the start.
class TrayIconEngine : public QIconEngine {
public:
    TrayIconEngine(const QString& imageName, const QColor& tint, const QColor& halo);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    // Square: the side is the smaller of the two asked for.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    // The sizes offered to a tray that picks among them (a StatusNotifierItem host is sent each
    // one up to 64 pixels); any other size is drawn as well when asked for.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    QPixmap draw(int side) const;

    QString imageName_;
    QColor tint_;
    QColor halo_;
    QHash<int, QPixmap> drawn_;
};

} // namespace pinlet
