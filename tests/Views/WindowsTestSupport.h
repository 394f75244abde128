#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QObject>
#include <QUrl>

namespace pinlet::test {

// Stands in for the desktop's URL handlers (QDesktopServices::setUrlHandler), so that what a
// button or link opens can be seen without a browser or file manager starting.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

// Creates an empty file, and the folders above it.
inline bool touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

} // namespace pinlet::test
