#include "Foundation/Settings.h"

namespace pinlet {

SettingsStore& SettingsStore::shared() {
    static auto* store = new SettingsStore; // lives until the process ends
    return *store;
}

std::unique_ptr<QSettings> SettingsStore::open() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Pinlet"),
                                       QStringLiteral("Pinlet"));
}

namespace {

void write(const QString& key, const QVariant& value) {
    {
        auto store = SettingsStore::open();
        store->setValue(key, value);
        store->sync();
    }
    emit SettingsStore::shared().changed(key);
}

void erase(const QString& key) {
    {
        auto store = SettingsStore::open();
        store->remove(key);
        store->sync();
    }
    emit SettingsStore::shared().changed(key);
}

} // namespace

bool BoolSetting::value() const {
    const auto stored = SettingsStore::open()->value(name());
    if (!stored.isValid())
        return default_;
    // The INI format keeps Booleans as the text "true" or "false"; anything unreadable is the default.
    const auto text = stored.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return default_;
}

void BoolSetting::setValue(bool value) const {
    write(name(), value);
}

void BoolSetting::remove() const {
    erase(name());
}

std::optional<QByteArray> DataSetting::value() const {
    const auto stored = SettingsStore::open()->value(name());
    if (!stored.isValid())
        return std::nullopt;
    return stored.toByteArray();
}

void DataSetting::setValue(const QByteArray& value) const {
    write(name(), value);
}

void DataSetting::remove() const {
    erase(name());
}

namespace settings {

void removeAll() {
    libraryFolderBookmark.remove();
    showNotifications.remove();
    enableBrowserIntegration.remove();
    useAIForParsing.remove();
}

} // namespace settings

} // namespace pinlet
