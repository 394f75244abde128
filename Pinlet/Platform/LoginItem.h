#pragma once

#include <QString>

namespace pinlet {

// Whether Pinlet starts when the user logs in: an XDG autostart entry named after the bundle
// identifier in $XDG_CONFIG_HOME/autostart (~/.config/autostart when unset) that starts the
// executable of the running process.
class LoginItem {
public:
    // Registered when our entry exists and is not hidden (a desktop can disable an autostart
    // entry by adding Hidden=true).
    static bool isRegistered();

    // Writes or removes the entry. Returns false, after logging why, when the file system refused.
    static bool setRegistered(bool registered);

    static QString autostartFilePath();

    // The Exec value that starts `program`: quoted as the desktop-entry rules require and escaped
    // as a string value. Empty for an empty path or one with a control character.
    static QString execValue(const QString& program);
};

} // namespace pinlet
