#pragma once

#include <QString>
#include <QUrl>

namespace pinlet {

// Hands addresses to the desktop: web pages to the default browser, folders to the file manager.
class DesktopLinks {
public:
    // Opens the URL with the desktop's handler for its scheme; false when nothing could open it.
    static bool openURL(const QUrl& url);

    // Linux has no privacy pane that guards the Messages database; what the user can act on is
    // the folder that should hold it. Opens the closest existing folder on the database's path.
    static bool openFullDiskAccessSettings(const QString& databasePath);
};

} // namespace pinlet
