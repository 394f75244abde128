/*
 * Keeps an XDG autostart entry for the running executable under the user's configuration
 * directory. isRegistered reads the entry's [Desktop Entry] group for the keys a desktop uses to
 * disable it; setRegistered deletes the file, or writes it whole through QSaveFile with an Exec
 * line built by execValue. Each failure is logged and returned as false.
 */
#include "Platform/LoginItem.h"

#include "Foundation/HomeDirectory.h"
#include "Foundation/Logger.h"
#include "pinlet/BuildConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

namespace pinlet {

namespace {

QString configHome() {
    return QFile::decodeName(QByteArray::fromStdString(configHomeDirectory()));
}

// Any control character, tab and newline included, makes the path unusable; a newline would end
// the Exec line early.
bool hasControlCharacter(const QString& text) {
    for (QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

void logFailure(const QString& reason) {
    appLogger().error("loginItem.setRegistered.error: %s", {reason.toStdString()});
}

} // namespace

QString LoginItem::execValue(const QString& program) {
    if (program.isEmpty() || hasControlCharacter(program))
        return {};
    // A path containing any of these must be quoted, so /opt/My App/pinlet is written with double
    // quotes around it.
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    bool needsQuotes = false;
    for (QChar c : program)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString quoted;
    if (needsQuotes) {
        quoted += u'"';
        for (QChar c : program) {
            // Inside the quotes only these four need a backslash; every other character stands as
            // it is.
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                quoted += u'\\';
            quoted += c;
        }
        quoted += u'"';
    } else {
        quoted = program;
    }
    // Backslashes doubled and "%" doubled (it introduces field codes) for the string value.
    quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    // Example: /a\b is quoted to "/a\\b" and then doubled to "/a\\\\b"; 50% needs no quotes and
    // becomes 50%%.
    quoted.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return quoted;
}

QString LoginItem::autostartFilePath() {
    return configHome() + QStringLiteral("/autostart/") + QString::fromUtf8(build::bundleIdentifier) +
           QStringLiteral(".desktop");
}

bool LoginItem::isRegistered() {
    QFile file(autostartFilePath());
    // A missing or unreadable entry counts as not registered.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    bool inMainGroup = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Keys in any other group, such as an action group, are ignored.
        if (line.startsWith(u'[')) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        // Spaces around key and value are trimmed, so "Hidden = true" also disables the entry.
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QStringLiteral("Hidden") && value == QStringLiteral("true"))
            return false;
        if (key == QStringLiteral("X-GNOME-Autostart-enabled") && value == QStringLiteral("false"))
            return false;
    }
    return true;
}

bool LoginItem::setRegistered(bool registered) {
    const QString path = autostartFilePath();
    if (!registered) {
        // An entry that is already absent counts as success, so unregistering twice does not fail.
        if (QFile::exists(path) && !QFile::remove(path)) {
            logFailure(QStringLiteral("Could not remove ") + path);
            return false;
        }
        return true;
    }

    const QString exec = execValue(QCoreApplication::applicationFilePath());
    if (exec.isEmpty()) {
        logFailure(QStringLiteral("The executable's path cannot be written to an autostart entry"));
        return false;
    }
    // mkpath creates the autostart folder and any missing parents, and succeeds when they already
    // exist.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        logFailure(QStringLiteral("Could not create ") + QFileInfo(path).absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves the earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        logFailure(file.errorString());
        return false;
    }
    QTextStream out(&file);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=Pinlet\n"
        << "Comment=One-time codes from your messages\n"
        << "Exec=" << exec << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
    // QTextStream buffers its text; without the flush it could still be in the stream when commit
    // closes the file.
    out.flush();
    if (!file.commit()) {
        logFailure(file.errorString());
        return false;
    }
    return true;
}

} // namespace pinlet
