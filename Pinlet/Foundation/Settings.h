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
class SettingsStore : public QObject {
    Q_OBJECT
public:
    static SettingsStore& shared();
    static std::unique_ptr<QSettings> open();

signals:
    // Emitted on the thread that wrote or removed `key`.
    void changed(const QString& key);

private:
    SettingsStore() = default;
};

// A Boolean preference with a registered default: never set, or removed, it reads as the default.
class BoolSetting {
public:
    constexpr BoolSetting(const char* name, bool defaultValue) : name_(name), default_(defaultValue) {}

    QString name() const { return QString::fromLatin1(name_); }
    bool defaultValue() const { return default_; }
    bool value() const;
    void setValue(bool value) const;
    void remove() const;

private:
    const char* name_;
    bool default_;
};

// A data preference without a default: never set, or removed, it reads as absent.
class DataSetting {
public:
    constexpr explicit DataSetting(const char* name) : name_(name) {}

    QString name() const { return QString::fromLatin1(name_); }
    std::optional<QByteArray> value() const;
    void setValue(const QByteArray& value) const;
    void remove() const;

private:
    const char* name_;
};

namespace settings {

inline constexpr BoolSetting showNotifications{"showNotifications", true};
inline constexpr BoolSetting enableBrowserIntegration{"enableBrowserIntegration", true};
inline constexpr BoolSetting useAIForParsing{"useAIForParsing", false};
inline constexpr DataSetting libraryFolderBookmark{"libraryFolderBookmark"};

// Removes the stored value of every key, in the order the reset command uses.
void removeAll();

} // namespace settings

} // namespace pinlet
