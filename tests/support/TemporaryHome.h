#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace pinlet::test {

// A fresh home folder for the duration of a test: HOME and XDG_CONFIG_HOME point into it and the
// preferences store writes below it. The previous values come back when it goes out of scope.
class TemporaryHome {
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path() const { return dir_.path(); }
    QString libraryPath() const { return dir_.path() + QStringLiteral("/Library"); }
    QString databasePath() const { return libraryPath() + QStringLiteral("/Messages/chat.db"); }
    QString configPath() const { return dir_.path() + QStringLiteral("/.config"); }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    QByteArray oldConfigHome_;
    bool hadConfigHome_ = false;
};

// Creates an empty file, and the folders above it.
bool touch(const QString& path);

// Where tests save screenshots and other artefacts a person may want to look at.
QString outputDirectory();

} // namespace pinlet::test
