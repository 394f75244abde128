/*
 * Tests the settings store as the application uses it. The cases cover defaults on a fresh
 * account, values written to an INI file and read back, removal of every key, change
 * announcements, where the file lives given HOME and XDG_CONFIG_HOME, and how a store that cannot
 * be read or written behaves. Each case first builds a test::TemporaryHome, and the store's paths
 * fall under it. The fault cases also capture log lines with test::LogProbe and count those
 * carrying the read and write error prefixes. NoFileGrowth makes writes fail without relying on
 * permissions.
 */
#include "Foundation/HomeDirectory.h"
#include "Foundation/Settings.h"
#include "LogProbe.h"
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace pinlet;

namespace {

// Prefixes counted through logs.lines; a logged line carries "Error: " before them, and each fault
// case expects at most one line per prefix, however many operations fail.
const QString readError = QStringLiteral("settingsStore.read.error: ");
const QString writeError = QStringLiteral("settingsStore.write.error: ");

// Creates any missing parent folders first, so a case can place the store file before the store
// has written anything; true only when every byte was written.
bool writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
}

// Empty when the file cannot be opened, so a comparison with expected contents fails instead of
// aborting the case.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The home the password database records for the real user, which the store must fall back to when
// HOME is unset or empty; empty if the user has no entry.
QString passwordDatabaseHome() {
    const passwd* entry = getpwuid(getuid());
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

// While it lives, no file of the process may grow: a write fails as it would on a full or
// read-only file system, also for root, whom permissions do not stop.
class NoFileGrowth {
public:
    // Saves the current limit and ignores SIGXFSZ, so exceeding the limit fails the write instead
    // of killing the process. It then lowers only the soft limit to zero, leaving the hard limit
    // so the destructor can raise it again.
    NoFileGrowth() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    NoFileGrowth(const NoFileGrowth&) = delete;
    NoFileGrowth& operator=(const NoFileGrowth&) = delete;
    // Restores the limit before the signal handler, so no write can meet a zero limit while
    // SIGXFSZ is no longer ignored.
    ~NoFileGrowth() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    // File-size limit in force before construction, put back by the destructor.
    rlimit saved_{};
    // Disposition of SIGXFSZ before construction, put back by the destructor.
    void (*previousHandler_)(int) = nullptr;
};

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
private slots:
    void freshAccountReadsDefaults();
    void writesAreReadBackAndPersisted();
    void resetRemovesEveryKey();
    void unreadableValueReadsAsDefault();
    void changesAreAnnounced();
    void storeLivesUnderTheOneHome_data();
    void storeLivesUnderTheOneHome();
    void storeThatCannotBeReadIsReportedOnce_data();
    void storeThatCannotBeReadIsReportedOnce();
    void changeThatCannotBeSavedIsNotKept_data();
    void changeThatCannotBeSavedIsNotKept();
};

// A fresh home has no store file, so every setting reports its built-in default and the bookmark
// has no value.
void SettingsTest::freshAccountReadsDefaults() {
    test::TemporaryHome home;
    QCOMPARE(settings::showNotifications.value(), true);
    QCOMPARE(settings::enableBrowserIntegration.value(), true);
    QCOMPARE(settings::useAIForParsing.value(), false);
    QVERIFY(!settings::libraryFolderBookmark.value().has_value());
}

void SettingsTest::writesAreReadBackAndPersisted() {
    test::TemporaryHome home;
    settings::showNotifications.setValue(false);
    settings::useAIForParsing.setValue(true);
    // Ten bytes starting with a NUL, so the stored value must survive binary content and not stop
    // at the first zero byte.
    settings::libraryFolderBookmark.setValue(QByteArray("\x00\x01bookmark", 10));

    QCOMPARE(settings::showNotifications.value(), false);
    QCOMPARE(settings::enableBrowserIntegration.value(), true);
    QCOMPARE(settings::useAIForParsing.value(), true);
    QCOMPARE(settings::libraryFolderBookmark.value().value(), QByteArray("\x00\x01bookmark", 10));

    // The values live in the INI file under the XDG config home, not in memory.
    QFile ini(home.configPath() + "/Pinlet/Pinlet.ini");
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const auto contents = ini.readAll();
    // Booleans reach the file as the words true and false.
    QVERIFY(contents.contains("showNotifications=false"));
    QVERIFY(contents.contains("useAIForParsing=true"));
}

void SettingsTest::resetRemovesEveryKey() {
    test::TemporaryHome home;
    settings::showNotifications.setValue(false);
    settings::enableBrowserIntegration.setValue(false);
    settings::useAIForParsing.setValue(true);
    settings::libraryFolderBookmark.setValue("data");

    QStringList removed;
    // Collects the key of each changed signal while removeAll runs; the connection is dropped
    // right after, because the lambda refers to a local list.
    auto connection = QObject::connect(&SettingsStore::shared(), &SettingsStore::changed,
                                       [&removed](const QString& key) { removed << key; });
    settings::removeAll();
    QObject::disconnect(connection);

    // Each of the four keys is announced once, in this order, the bookmark first.
    QCOMPARE(removed, (QStringList{"libraryFolderBookmark", "showNotifications", "enableBrowserIntegration",
                                   "useAIForParsing"}));
    QCOMPARE(settings::showNotifications.value(), true);
    QCOMPARE(settings::enableBrowserIntegration.value(), true);
    QCOMPARE(settings::useAIForParsing.value(), false);
    QVERIFY(!settings::libraryFolderBookmark.value().has_value());
    // A separately opened store on the same file finds no key, so the removal reached the file.
    auto store = SettingsStore::open();
    QVERIFY(store->allKeys().isEmpty());
}

void SettingsTest::unreadableValueReadsAsDefault() {
    test::TemporaryHome home;
    {
        // Writes raw strings straight into the file, past the typed settings; the block ends this
        // store's life before the typed reads.
        auto store = SettingsStore::open();
        store->setValue("showNotifications", "perhaps");
        store->setValue("useAIForParsing", "1");
    }
    // "perhaps" cannot be read as a boolean and gives the default true, while "1" is accepted as
    // true for a setting whose default is false.
    QCOMPARE(settings::showNotifications.value(), true);
    QCOMPARE(settings::useAIForParsing.value(), true);
}

void SettingsTest::changesAreAnnounced() {
    test::TemporaryHome home;
    QSignalSpy spy(&SettingsStore::shared(), &SettingsStore::changed);
    settings::enableBrowserIntegration.setValue(false);
    // One setValue, one announcement, naming the key that changed.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QString("enableBrowserIntegration"));
}

void SettingsTest::storeLivesUnderTheOneHome_data() {
    // "<home>" is the temporary home, "<passwd>" the home of the password database.
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("expected");
    // With both variables set, the config home decides the folder.
    QTest::newRow("HOME and XDG_CONFIG_HOME") << "<home>"
                                              << "<home>/elsewhere"
                                              << "<home>/elsewhere/Pinlet/Pinlet.ini";
    QTest::newRow("HOME only") << "<home>" << QString() << "<home>/.config/Pinlet/Pinlet.ini";
    // A relative XDG_CONFIG_HOME is ignored and HOME/.config is used instead.
    QTest::newRow("relative XDG_CONFIG_HOME") << "<home>"
                                              << "relative"
                                              << "<home>/.config/Pinlet/Pinlet.ini";
    // Unset and empty HOME are treated alike: both fall back to the password database's home.
    QTest::newRow("HOME unset") << QString() << QString() << "<passwd>/.config/Pinlet/Pinlet.ini";
    QTest::newRow("HOME empty") << "" << QString() << "<passwd>/.config/Pinlet/Pinlet.ini";
}

// Where the settings are read and written, and the home the Messages database and the login item
// are found under, are one and the same: with HOME unset, the password database's.
void SettingsTest::storeLivesUnderTheOneHome() {
    QFETCH(QString, home);
    QFETCH(QString, configHome);
    QFETCH(QString, expected);
    test::TemporaryHome temporary;
    // Expands the placeholders of a data row; <passwd> is looked up at run time so the rows hold
    // for any user.
    const auto place = [&](QString path) {
        return path.replace("<home>", temporary.path()).replace("<passwd>", passwordDatabaseHome());
    };
    // A null string in the table means unset, unlike the empty string, which is exported as an
    // empty value.
    if (home.isNull())
        qunsetenv("HOME");
    else
        qputenv("HOME", place(home).toUtf8());
    if (configHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", place(configHome).toUtf8());

    QCOMPARE(SettingsStore::open()->fileName(), place(expected));
    QCOMPARE(SettingsStore::filePath(), place(expected));
    // isEmpty covers both null and empty HOME and maps them to the password database home;
    // XDG_CONFIG_HOME never changes the home.
    const QString expectedHome = place(home.isEmpty() ? "<passwd>" : home);
    QCOMPARE(QString::fromStdString(homeDirectory()), expectedHome);
    // The trailing slash keeps a sibling folder whose name merely starts with the home path from
    // passing.
    QVERIFY(SettingsStore::filePath().startsWith(expectedHome + "/"));
}

void SettingsTest::storeThatCannotBeReadIsReportedOnce_data() {
    QTest::addColumn<QString>("fault"); // how the file is broken
    QTest::addColumn<bool>("browserIntegration");
    QTest::addColumn<QString>("errorLine");
    // Qt reads what it can of a malformed file: the user's choice still holds.
    QTest::newRow("line without a value")
        << "malformed" << false << "The preferences file is malformed, its unreadable lines are ignored - ";
    QTest::newRow("section without its bracket")
        << "bracket" << false << "The preferences file is malformed, its unreadable lines are ignored - ";
    // A file that cannot be read may turn browser integration off: it stays off until it can.
    const QString unreadable =
        "Cannot read the preferences, using the defaults with browser integration off until they can "
        "be read - ";
    // Root can open a file without read permission, but not a folder as a file, so this row covers
    // what the permission row may skip.
    QTest::newRow("a folder where the file belongs") << "folder" << false << unreadable;
    QTest::newRow("file without read permission") << "unreadable" << false << unreadable;
}

void SettingsTest::storeThatCannotBeReadIsReportedOnce() {
    QFETCH(QString, fault);
    QFETCH(bool, browserIntegration);
    QFETCH(QString, errorLine);
    test::TemporaryHome home;
    test::LogProbe logs;
    const QString path = SettingsStore::filePath();
    // The bracket fault drops the closing bracket of the section header; otherwise the file is
    // well formed and turns browser integration off.
    const QByteArray contents = fault == "bracket" ? "[General\nenableBrowserIntegration=false\n"
                                                   : "[General]\nenableBrowserIntegration=false\n";
    if (fault == "folder") {
        // mkpath on the file's own path leaves a directory where the store expects a file.
        QVERIFY(QDir().mkpath(path));
    } else {
        QVERIFY(writeFile(path, fault == "malformed" ? contents + "this line has no value\n" : contents));
    }
    if (fault == "unreadable") {
        // Only the owner's write permission is left.
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        // Tries the open directly, because root is not stopped by permissions; the row is skipped
        // when the open succeeds.
        if (QFile(path).open(QIODevice::ReadOnly))
            QSKIP("Permissions do not keep this user (root) from reading; the folder row stands in for it");
    }

    // Three reads yet one error line: a failed read is reported once, not on every read.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(settings::enableBrowserIntegration.value(), browserIntegration);
    const QStringList lines = logs.lines(readError);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("Error: " + readError + errorLine), qPrintable(lines.first()));

    // Writing would drop what could not be read, so nothing is written.
    QCOMPARE(settings::showNotifications.setValue(false), false);
    QCOMPARE(settings::showNotifications.value(), true);
    // The refused write logs one line of its own.
    QCOMPARE(logs.lines(writeError).size(), 1);
    // Only rows with a real file can compare bytes; the file must be left exactly as it was.
    if (fault != "folder" && fault != "unreadable")
        QCOMPARE(readFile(path), fault == "malformed" ? contents + "this line has no value\n" : contents);
    // The write attempt did not log a second read error.
    QCOMPARE(logs.lines(readError).size(), 1);
}

void SettingsTest::changeThatCannotBeSavedIsNotKept_data() {
    QTest::addColumn<QString>("fault"); // why the file cannot be written
    QTest::newRow("config folder is a file") << "parent is a file";
    QTest::newRow("file system takes no more bytes") << "no growth";
    QTest::newRow("read-only folder and file") << "read-only";
}

void SettingsTest::changeThatCannotBeSavedIsNotKept() {
    QFETCH(QString, fault);
    test::TemporaryHome home;
    test::LogProbe logs;
    // A well-formed store holding the default, so a refused change shows as a value that does not
    // move.
    const QByteArray saved = "[General]\nshowNotifications=true\n";
    std::unique_ptr<NoFileGrowth> noGrowth;
    // Points the config home at a path that will be a plain file, so the store's folder can never
    // be created; this is set before filePath so the path follows it.
    if (fault == "parent is a file")
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    const QString path = SettingsStore::filePath();
    if (fault == "parent is a file") {
        QVERIFY(writeFile(home.path() + "/config", "not a folder"));
    } else {
        QVERIFY(writeFile(path, saved));
        // The file is read successfully before the fault, so the failures that follow are in
        // writing; the case later checks that no read error was logged.
        QCOMPARE(settings::showNotifications.value(), true);
        if (fault == "no growth") {
            // The file already exists, so the zero limit stops any write that adds bytes.
            noGrowth = std::make_unique<NoFileGrowth>();
        } else {
            // The file becomes read-only inside a folder that can be listed but not written, so
            // the store can neither write the file nor create one beside it.
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
            QVERIFY(
                QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::ExeOwner));
            // Root can still append, so the row is skipped when the open succeeds.
            if (QFile(path).open(QIODevice::WriteOnly | QIODevice::Append))
                QSKIP(
                    "Permissions do not keep this user (root) from writing; the other rows stand in for it");
        }
    }

    QSignalSpy changed(&SettingsStore::shared(), &SettingsStore::changed);
    // Two rounds over two settings: each refused change still emits changed, four in all, but only
    // the first failure is logged.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(settings::showNotifications.setValue(false), false);
        QCOMPARE(settings::showNotifications.value(), true);
        QCOMPARE(settings::useAIForParsing.setValue(true), false);
        QCOMPARE(settings::useAIForParsing.value(), false);
    }
    // Observers are told, so that a switch goes back to what is stored.
    QCOMPARE(changed.count(), 4);
    const QStringList lines = logs.lines(writeError);
    // Passes only with exactly one line: with none, the right side is a list holding one empty
    // string, and with several, the lists differ.
    QCOMPARE(lines, QStringList{lines.value(0)});
    // The first refused key, showNotifications, is named in the message.
    QVERIFY2(lines.first().startsWith("Error: " + writeError +
                                      "Could not save the preferences - showNotifications: "),
             qPrintable(lines.first()));
    // A write fault must not show up as a read error.
    QVERIFY(logs.lines(readError).isEmpty());

    // Once the store can be written again, changes are saved as before.
    noGrowth.reset();
    // Undoes each fault: gives the owner write access to the folder and file again, or removes the
    // plain file so the config folder can be created.
    if (fault == "read-only") {
        QVERIFY(QFile::setPermissions(QFileInfo(path).absolutePath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    } else if (fault == "parent is a file") {
        QVERIFY(QFile::remove(home.path() + "/config"));
    }
    // The same call that was refused before now returns true and keeps the value.
    QCOMPARE(settings::showNotifications.setValue(false), true);
    QCOMPARE(settings::showNotifications.value(), false);
    QVERIFY(readFile(path).contains("showNotifications=false"));
    // Still only the earlier line: a successful write logs no error.
    QCOMPARE(logs.lines(writeError).size(), 1);
}

// Creates a QCoreApplication rather than a GUI application before running the cases.
QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
