#include "FileSearch.h"

#include <QByteArrayView>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>

namespace pinlet::test {

namespace {

bool holds(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return false;
    const uchar* mapped = file.map(0, file.size());
    if (!mapped)
        return file.readAll().contains(text);
    return QByteArrayView(mapped, file.size()).indexOf(text) >= 0;
}

} // namespace

QStringList filesHolding(const QByteArray& text, const QDateTime& since, const QStringList& skipped) {
    QStringList folders{QStringLiteral("/tmp")};
    for (const char* variable : {"XDG_RUNTIME_DIR", "HOME"})
        if (!qEnvironmentVariableIsEmpty(variable))
            folders << QDir(qEnvironmentVariable(variable)).canonicalPath();
    QStringList skippedFolders;
    for (const QString& folder : skipped)
        skippedFolders << QFileInfo(folder).canonicalFilePath();
    auto isSkipped = [&skippedFolders](const QString& path) {
        return std::any_of(skippedFolders.begin(), skippedFolders.end(), [&path](const QString& folder) {
            return path == folder || path.startsWith(folder + QLatin1Char('/'));
        });
    };
    QStringList found;
    for (const QString& folder : folders) {
        // Sockets and pipes are not read: a pipe would wait for a writer.
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (!isSkipped(path) && files.fileInfo().lastModified() >= since && holds(path, text))
                found << path;
        }
    }
    found.removeDuplicates();
    return found;
}

QByteArray randomCode() {
    return QByteArray::number(QRandomGenerator::global()->bounded(10'000'000, 100'000'000));
}

} // namespace pinlet::test
