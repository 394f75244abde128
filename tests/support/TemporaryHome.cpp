/*
 * Swaps the process's home and configuration folders for a private temporary one and restores them
 * afterwards, and provides helpers that create files and the test output folder.
 */
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace pinlet::test {

TemporaryHome::TemporaryHome() {
    oldHome_ = qgetenv("HOME");
    // Kept apart from the value, so that a variable that was unset is unset again afterwards
    // rather than set to empty.
    hadConfigHome_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    oldConfigHome_ = qgetenv("XDG_CONFIG_HOME");
    QDir().mkpath(configPath());
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", configPath().toUtf8());
    // QSettings works its paths out once per process; point it at the new folder explicitly.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, configPath());
}

TemporaryHome::~TemporaryHome() {
    qputenv("HOME", oldHome_);
    if (hadConfigHome_)
        qputenv("XDG_CONFIG_HOME", oldConfigHome_);
    else
        qunsetenv("XDG_CONFIG_HOME");
    // Worked out after the variables are restored, so it gives back the original configuration
    // folder.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

bool touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An existing file is truncated to empty; false if it cannot be opened.
    return file.open(QIODevice::WriteOnly);
}

QString outputDirectory() {
    QString dir = qEnvironmentVariable("PINLET_TEST_OUTPUT_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/test-output");
    QDir().mkpath(dir);
    return dir;
}

} // namespace pinlet::test
