#include "Platform/SymbolImages.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

#include <memory>
#include <mutex>

// The resources live in a static library: without an explicit initialisation the linker drops
// them, so every lookup goes through here first. Q_INIT_RESOURCE must sit outside a namespace.
static void initPinletResources() {
    Q_INIT_RESOURCE(pinlet_resources);
}

namespace pinlet {
namespace {

const QString symbolFolder = QStringLiteral(":/pinlet/symbols/");
const QString imageFolder = QStringLiteral(":/pinlet/images/");

void ensureResources() {
    static std::once_flag once;
    std::call_once(once, initPinletResources);
}

QString resourcePath(const QString& folder, const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return {};
    const QString path = folder + name + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

// "menu.icon" is an application image but monochrome, so it is tinted like a symbol.
QString symbolPath(const QString& name) {
    ensureResources();
    if (name == QLatin1String("menu.icon"))
        return resourcePath(imageFolder, name);
    return resourcePath(symbolFolder, name);
}

QString imagePath(const QString& name) {
    ensureResources();
    return resourcePath(imageFolder, name);
}

// Parsing an SVG costs far more than drawing it, and the panel redraws its rows often. Pixmaps
// are made on the GUI thread only, so the parsed drawings need no lock.
QSvgRenderer* renderer(const QString& path) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto& slot = renderers[path];
    if (!slot)
        slot = std::make_shared<QSvgRenderer>(path);
    return slot->isValid() ? slot.get() : nullptr;
}

QImage render(const QString& path, const QSize& size, qreal devicePixelRatio) {
    QSvgRenderer* svg = path.isEmpty() ? nullptr : renderer(path);
    if (!svg || size.isEmpty() || devicePixelRatio <= 0)
        return {};
    const QSize pixels(qRound(size.width() * devicePixelRatio), qRound(size.height() * devicePixelRatio));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSizeF drawn = svg->defaultSize().isEmpty() ? QSizeF(pixels) : QSizeF(svg->defaultSize());
    drawn.scale(QSizeF(pixels), Qt::KeepAspectRatio);
    const QRectF target(QPointF((pixels.width() - drawn.width()) / 2, (pixels.height() - drawn.height()) / 2),
                        drawn);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg->render(&painter, target);
    painter.end();
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

QString cacheKey(const char* kind, const QString& name, const QColor& tint, const QSize& size, qreal dpr) {
    return QStringLiteral("pinlet:%1:%2:%3:%4x%5@%6")
        .arg(QLatin1String(kind), name, QString::number(tint.rgba(), 16))
        .arg(size.width())
        .arg(size.height())
        .arg(dpr);
}

// The pixmap under `key`, made by `make` and kept on first use; a null image is not kept.
template <typename Make> QPixmap cachedPixmap(const QString& key, Make make) {
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    QImage image = make();
    if (image.isNull())
        return {};
    pixmap = QPixmap::fromImage(std::move(image));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace

QStringList symbolNames() {
    ensureResources();
    QStringList names;
    const QStringList files =
        QDir(symbolFolder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QString& file : files)
        names << file.chopped(4);
    return names;
}

bool hasSymbol(const QString& name) {
    ensureResources();
    return !resourcePath(symbolFolder, name).isEmpty();
}

QPixmap symbolPixmap(const QString& name, const QColor& tint, const QSize& size, qreal devicePixelRatio) {
    return cachedPixmap(cacheKey("symbol", name, tint, size, devicePixelRatio), [&] {
        QImage image = render(symbolPath(name), size, devicePixelRatio);
        if (image.isNull())
            return image;
        // The drawings are black on transparent; keeping their coverage and replacing the
        // colour gives a clean tint at any alpha, antialiased edges included.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), tint);
        painter.end();
        return image;
    });
}

QIcon symbolImage(const QString& name, const QColor& tint, const QSize& size) {
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0}) {
        const QPixmap pixmap = symbolPixmap(name, tint, size, dpr);
        if (pixmap.isNull())
            return {};
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap appPixmap(const QString& name, const QSize& size, qreal devicePixelRatio) {
    return cachedPixmap(cacheKey("image", name, QColor(), size, devicePixelRatio),
                        [&] { return render(imagePath(name), size, devicePixelRatio); });
}

QIcon appImage(const QString& name) {
    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QPixmap pixmap = appPixmap(name, QSize(side, side));
        if (pixmap.isNull())
            return {};
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace pinlet
