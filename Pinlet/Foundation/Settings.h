#pragma once

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

namespace pinlet {

// The user's preferences: an INI file under the XDG config home. Every read goes to the store;
// nothing caches a value. Safe to read from any thread (each access opens its own QSettings).
//
// A store that cannot be read reads as the defaults, except where a key says otherwise (a
// malformed file: what can be read of it), and a change that cannot be saved is not kept, not
// even in memory; either fault is logged as one error line when it is first met, not at every
// access.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    static SettingsStore& shared();
    // The XDG config home + "/Pinlet/Pinlet.ini", below the home everything else uses.
    static QString filePath();
    // The store itself, for what the keys below do not cover; it reports no fault.
    static std::unique_ptr<QSettings> open();

signals:
    // Emitted on the thread that wrote or removed `key`, after every attempt, saved or not, so
    // that observers show what is stored.
    void changed(const QString& key);

private:
    SettingsStore() = default;
};

// A Boolean preference with a registered default: never set, or removed, it reads as the default.
// While the store cannot be read it reads as `whenUnreadable`: the default, unless guessing the
// default could undo what the user chose.
class BoolSetting {
public:
    constexpr BoolSetting(const char* name, bool defaultValue)
        : BoolSetting(name, defaultValue, defaultValue) {}
    constexpr BoolSetting(const char* name, bool defaultValue, bool whenUnreadable)
        : name_(name), default_(defaultValue), whenUnreadable_(whenUnreadable) {}

    QString name() const { return QString::fromLatin1(name_); }
    bool defaultValue() const { return default_; }
    bool value() const;
    // Both answer whether the change was saved.
    bool setValue(bool value) const;
    bool remove() const;

private:
    const char* name_;
    bool default_;
    bool whenUnreadable_;
};

// A data preference without a default: never set, or removed, it reads as absent.
class DataSetting {
public:
    constexpr explicit DataSetting(const char* name) : name_(name) {}

    QString name() const { return QString::fromLatin1(name_); }
    std::optional<QByteArray> value() const;
    // Both answer whether the change was saved.
    bool setValue(const QByteArray& value) const;
    bool remove() const;

private:
    const char* name_;
};

namespace settings {

inline constexpr BoolSetting showNotifications{"showNotifications", true};
// A file that cannot be read may hold "off": codes reach a browser only once it says they may.
inline constexpr BoolSetting enableBrowserIntegration{"enableBrowserIntegration", true, false};
inline constexpr BoolSetting useAIForParsing{"useAIForParsing", false};
inline constexpr DataSetting libraryFolderBookmark{"libraryFolderBookmark"};

// Removes the stored value of every key, in the order the reset command uses.
void removeAll();

} // namespace settings

} // namespace pinlet
