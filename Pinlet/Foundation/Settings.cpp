#include "Foundation/Settings.h"

#include "Foundation/HomeDirectory.h"
#include "Foundation/Logger.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <mutex>

namespace pinlet {

namespace {

enum class Fault { none, unreadable, malformed, unwritable };

struct FileSignature {
    QString path;
    qint64 size = 0;
    QDateTime modified;
    bool operator==(const FileSignature&) const = default;
};

// The last fault seen of each kind and the file it concerned, so that a fault that lasts is
// reported once, not at every access.
struct Reports {
    std::mutex mutex;
    std::pair<Fault, QString> read{Fault::none, {}};
    std::pair<Fault, QString> write{Fault::none, {}};
    // The path, size and modification time of a file QSettings found malformed. QSettings parses
    // a file again only when its size or time changes and otherwise reports it as sound, so while
    // they match the file is still the malformed one.
    std::optional<FileSignature> malformedFile;
    // Files with a change that could not be saved and was undone in QSettings' memory. QSettings
    // tries to save such a file again whenever it is opened; until that succeeds, the access
    // error it reports is that write failing, while what it reads is what the file holds.
    QSet<QString> undoneChanges;
};

Reports& reports() {
    static auto* state = new Reports; // lives until the process ends
    return *state;
}

FileSignature fileSignature(const QString& path) {
    const QFileInfo info(path);
    return {path, info.size(), info.lastModified()};
}

QString unreadableReason(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        return path;
    return path + QStringLiteral(": ") + file.errorString();
}

// Whether `store` could read its file, reporting a fault the first time it is seen.
Fault checkRead(const QSettings& store) {
    // QSettings parses a section of the file when a key of it is first asked for; parse them all
    // now, so that a malformed line anywhere shows in the status.
    (void)store.allKeys();
    const QString path = store.fileName();
    Reports& state = reports();
    const std::lock_guard lock(state.mutex);
    Fault fault = Fault::none;
    if (store.status() == QSettings::AccessError) {
        if (!state.undoneChanges.contains(path))
            fault = Fault::unreadable;
    } else if (store.status() == QSettings::FormatError) {
        fault = Fault::malformed;
        state.malformedFile = fileSignature(path);
    } else if (state.malformedFile && *state.malformedFile == fileSignature(path)) {
        fault = Fault::malformed;
    } else {
        state.malformedFile.reset();
        state.undoneChanges.remove(path);
    }
    if (std::pair(fault, path) != state.read) {
        state.read = {fault, path};
        if (fault == Fault::unreadable)
            appLogger().error(
                "settingsStore.read.error: Cannot read the preferences, using the defaults with "
                "browser integration off until they can be read - %s",
                {unreadableReason(path).toStdString()});
        else if (fault == Fault::malformed)
            appLogger().error(
                "settingsStore.read.error: The preferences file is malformed, its unreadable lines "
                "are ignored - %s",
                {path.toStdString()});
    }
    return fault;
}

void noteWrite(const QString& key, Fault fault, const QString& path) {
    Reports& state = reports();
    const std::lock_guard lock(state.mutex);
    if (std::pair(fault, path) == state.write)
        return;
    state.write = {fault, path};
    QString reason;
    switch (fault) {
    case Fault::none:
        return;
    case Fault::unreadable:
        reason = path + QStringLiteral(" cannot be read");
        break;
    case Fault::malformed:
        reason = path +
                 QStringLiteral(" is malformed; correct or remove it, or its unreadable lines would be lost");
        break;
    case Fault::unwritable:
        reason = path + QStringLiteral(" cannot be written");
        break;
    }
    appLogger().error("settingsStore.write.error: Could not save the preferences - %s",
                      {(key + QStringLiteral(": ") + reason).toStdString()});
}

// Writes `value` under `key`, or removes the key when there is no value. Answers whether it was
// saved; a change that was not saved is not read back either.
bool store(const QString& key, const std::optional<QVariant>& value) {
    bool saved = false;
    {
        auto settings = SettingsStore::open();
        const QString path = settings->fileName();
        if (const Fault readFault = checkRead(*settings); readFault != Fault::none) {
            // Rewriting a file that could not be read in full would drop what could not be read.
            noteWrite(key, readFault, path);
        } else {
            const bool had = settings->contains(key);
            const QVariant before = settings->value(key);
            if (value)
                settings->setValue(key, *value);
            else
                settings->remove(key);
            settings->sync();
            saved = settings->status() == QSettings::NoError;
            if (!saved) {
                // QSettings keeps a change it could not save in memory it shares with every
                // QSettings on the file, where the whole process would read it as saved.
                if (had)
                    settings->setValue(key, before);
                else
                    settings->remove(key);
                const std::lock_guard lock(reports().mutex);
                reports().undoneChanges.insert(path);
            }
            noteWrite(key, saved ? Fault::none : Fault::unwritable, path);
        }
    }
    emit SettingsStore::shared().changed(key);
    return saved;
}

struct StoredValue {
    QVariant value;
    Fault fault;
};

StoredValue read(const QString& key) {
    const auto settings = SettingsStore::open();
    const Fault fault = checkRead(*settings);
    return {settings->value(key), fault};
}

} // namespace

SettingsStore& SettingsStore::shared() {
    static auto* store = new SettingsStore; // lives until the process ends
    return *store;
}

QString SettingsStore::filePath() {
    return QFile::decodeName(QByteArray::fromStdString(configHomeDirectory())) +
           QStringLiteral("/Pinlet/Pinlet.ini");
}

std::unique_ptr<QSettings> SettingsStore::open() {
    return std::make_unique<QSettings>(filePath(), QSettings::IniFormat);
}

bool BoolSetting::value() const {
    const auto [stored, fault] = read(name());
    if (fault == Fault::unreadable)
        return whenUnreadable_;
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

bool BoolSetting::setValue(bool value) const {
    return store(name(), value);
}

bool BoolSetting::remove() const {
    return store(name(), std::nullopt);
}

std::optional<QByteArray> DataSetting::value() const {
    const auto stored = read(name()).value;
    if (!stored.isValid())
        return std::nullopt;
    return stored.toByteArray();
}

bool DataSetting::setValue(const QByteArray& value) const {
    return store(name(), value);
}

bool DataSetting::remove() const {
    return store(name(), std::nullopt);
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
