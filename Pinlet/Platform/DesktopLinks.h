#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace pinlet {

// Hands addresses to the desktop: web pages to the default browser, folders to the file manager.
// Both go to the desktop's opener, xdg-open, run as a program of its own that may outlive Pinlet:
// it may wait for the browser or file manager it starts, and quitting Pinlet must close neither.
class DesktopLinks {
public:
    // Runs on the calling thread when the opener could not be started or reported failure.
    using FailureHandler = std::function<void()>;

    // Starts the opener on the URL and returns at once: false when the URL has no scheme or no
    // opener is installed, else true, with `failed` called later should the opener fail.
    static bool openURL(const QUrl& url, FailureHandler failed = {});

    // Linux has no privacy pane that guards the Messages database; what the user can act on is
    // the folder that should hold it. Opens the closest existing folder on the database's path.
    static bool openFullDiskAccessSettings(const QString& databasePath, FailureHandler failed = {});
};

} // namespace pinlet
