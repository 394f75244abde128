/*
 * Checks registration at login through a desktop autostart entry. The cases cover where the entry
 * goes under the XDG config home or under the password-database home, what it contains, how
 * disabled entries are read, how the program path is quoted for the Exec key, and the checkbox
 * toggle that shows and changes the registration. Each case works inside a TemporaryHome, and
 * readFile and writeFile let cases inspect entries and plant them by hand.
 */
#include "LogProbe.h"
#include "Platform/LoginItem.h"
#include "Platform/LoginItemToggle.h"
#include "TemporaryHome.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using namespace pinlet;

namespace {

// An unreadable or missing file yields an empty string, so callers check its contents instead of
// an error.
QString readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The parent folders are created first, so an entry can be planted where no autostart folder
// exists yet. The result is true only when every byte was written.
bool writeFile(const QString& path, const QByteArray& contents) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

} // namespace

class LoginItemTest : public QObject {
    Q_OBJECT

private slots:
    void registersAndUnregisters() {
        test::TemporaryHome home;
        const QString path = home.configPath() + QStringLiteral("/autostart/pinlet.mac.desktop");
        // The entry path is derived from the config folder of the temporary home and ends in the
        // fixed file name.
        QCOMPARE(LoginItem::autostartFilePath(), path);
        QVERIFY(!LoginItem::isRegistered());

        QVERIFY(LoginItem::setRegistered(true));
        QVERIFY(LoginItem::isRegistered());
        const QString entry = readFile(path);
        QVERIFY(entry.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(entry.contains(QStringLiteral("\nType=Application\n")));
        // The Exec line must hold exactly execValue's quoted form of this test binary's own path.
        QVERIFY(entry.contains(QStringLiteral("\nExec=") +
                               LoginItem::execValue(QCoreApplication::applicationFilePath()) + u'\n'));

        // Registering again keeps one entry.
        QVERIFY(LoginItem::setRegistered(true));
        // Counting the files in the folder shows that the second registration overwrote the entry
        // instead of adding another.
        QCOMPARE(QDir(home.configPath() + QStringLiteral("/autostart")).entryList(QDir::Files).size(), 1);

        QVERIFY(LoginItem::setRegistered(false));
        QVERIFY(!LoginItem::isRegistered());
        QVERIFY(!QFile::exists(path));
        // Unregistering what is not registered is no failure.
        QVERIFY(LoginItem::setRegistered(false));
    }

    // Only an absolute XDG_CONFIG_HOME is used. An unset or relative value falls back to .config
    // under the home, as the last two rows expect.
    void followsTheConfigHome_data() {
        QTest::addColumn<QString>("configHome"); // "<home>" stands for the temporary home
        QTest::addColumn<QString>("expectedFolder");
        QTest::newRow("XDG_CONFIG_HOME set")
            << QStringLiteral("<home>/elsewhere") << QStringLiteral("<home>/elsewhere/autostart");
        QTest::newRow("XDG_CONFIG_HOME unset") << QString() << QStringLiteral("<home>/.config/autostart");
        QTest::newRow("XDG_CONFIG_HOME relative")
            << QStringLiteral("relative/config") << QStringLiteral("<home>/.config/autostart");
    }

    void followsTheConfigHome() {
        QFETCH(QString, configHome);
        QFETCH(QString, expectedFolder);
        test::TemporaryHome home;
        if (configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome.replace(QStringLiteral("<home>"), home.path()).toUtf8());
        expectedFolder.replace(QStringLiteral("<home>"), home.path());

        QVERIFY(LoginItem::setRegistered(true));
        QVERIFY(QFile::exists(expectedFolder + QStringLiteral("/pinlet.mac.desktop")));
        QVERIFY(LoginItem::isRegistered());
    }

    // Without HOME the entry belongs in the home of the password database, where the settings and
    // the Messages database are found too. Only the path is asked for: nothing is written there.
    void withoutHomeTheEntryBelongsInThePasswordDatabaseHome() {
        test::TemporaryHome home;
        qunsetenv("HOME");
        qunsetenv("XDG_CONFIG_HOME");
        // getpwuid gives the home recorded for the current user, which autostartFilePath must
        // match once HOME and XDG_CONFIG_HOME are gone.
        const passwd* entry = getpwuid(getuid());
        QVERIFY(entry);
        QCOMPARE(LoginItem::autostartFilePath(),
                 QFile::decodeName(entry->pw_dir) + QStringLiteral("/.config/autostart/pinlet.mac.desktop"));
    }

    // An entry counts as registered unless its [Desktop Entry] group sets Hidden=true or
    // X-GNOME-Autostart-enabled=false. A Hidden key in another group does not count, as the last
    // row shows.
    void disabledEntryIsNotRegistered_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("registered");
        QTest::newRow("plain") << QByteArray("[Desktop Entry]\nType=Application\nExec=pinlet\n") << true;
        QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=pinlet\nHidden=true\n") << false;
        QTest::newRow("hidden false") << QByteArray("[Desktop Entry]\nExec=pinlet\nHidden=false\n") << true;
        QTest::newRow("GNOME switch off")
            << QByteArray("[Desktop Entry]\nExec=pinlet\nX-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("hidden in another group")
            << QByteArray("[Desktop Entry]\nExec=pinlet\n[Desktop Action x]\nHidden=true\n") << true;
    }

    void disabledEntryIsNotRegistered() {
        QFETCH(QByteArray, contents);
        QFETCH(bool, registered);
        test::TemporaryHome home;
        // The entry is planted by hand at the path the code itself reports, so isRegistered reads
        // exactly these contents.
        QVERIFY(writeFile(LoginItem::autostartFilePath(), contents));
        QCOMPARE(LoginItem::isRegistered(), registered);
        // Registering replaces a disabled entry with a working one.
        QVERIFY(LoginItem::setRegistered(true));
        QVERIFY(LoginItem::isRegistered());
    }

    // Paths are quoted only when they contain a space or a quoting character. Inside quotes, a
    // quote, a dollar or a backslash gets a backslash, and every backslash is then doubled again,
    // so /opt/a\b/pinlet ends up with four backslashes. A percent sign becomes %%, and a newline
    // or an empty path gives an empty result.
    void execValueQuotesAndEscapes_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/pinlet") << QStringLiteral("/usr/bin/pinlet");
        QTest::newRow("space") << QStringLiteral("/opt/My Apps/pinlet")
                               << QStringLiteral("\"/opt/My Apps/pinlet\"");
        QTest::newRow("quote and dollar")
            << QStringLiteral("/opt/a\"b$c/pinlet") << QStringLiteral("\"/opt/a\\\\\"b\\\\$c/pinlet\"");
        QTest::newRow("backslash") << QStringLiteral("/opt/a\\b/pinlet")
                                   << QStringLiteral("\"/opt/a\\\\\\\\b/pinlet\"");
        QTest::newRow("percent") << QStringLiteral("/opt/100%/pinlet") << QStringLiteral("/opt/100%%/pinlet");
        QTest::newRow("newline") << QStringLiteral("/opt/a\nb/pinlet") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void execValueQuotesAndEscapes() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(LoginItem::execValue(program), exec);
    }

    void toggleShowsAndChangesTheRegistration() {
        test::TemporaryHome home;
        LoginItemToggle toggle(QStringLiteral("Launch at login"));
        QCOMPARE(toggle.checkBox()->text(), QStringLiteral("Launch at login"));
        QVERIFY(!toggle.isChecked());
        toggle.resize(300, toggle.sizeHint().height());
        toggle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&toggle));
        QSignalSpy changed(&toggle, &LoginItemToggle::registrationChanged);

        // The click at the checkbox's centre goes through real mouse input on the shown toggle.
        // One registrationChanged signal carrying true must follow, and the entry must exist.
        QTest::mouseClick(toggle.checkBox(), Qt::LeftButton, {}, toggle.checkBox()->rect().center());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().first().toBool(), true);
        QVERIFY(toggle.isChecked());
        QVERIFY(LoginItem::isRegistered());
        // A picture of the switched-on toggle is saved to the output folder. Its result is not
        // checked.
        toggle.grab().save(test::outputDirectory() + QStringLiteral("/loginitemtoggle-on.png"));

        QTest::mouseClick(toggle.checkBox(), Qt::LeftButton, {}, toggle.checkBox()->rect().center());
        QCOMPARE(changed.last().first().toBool(), false);
        QVERIFY(!toggle.isChecked());
        QVERIFY(!LoginItem::isRegistered());

        // A registration made elsewhere shows the next time the switch comes on screen.
        toggle.hide();
        QVERIFY(LoginItem::setRegistered(true));
        toggle.show();
        QVERIFY(toggle.isChecked());
    }

    // A plain file stands where the autostart folder belongs, so the entry cannot be written
    // beneath it.
    void toggleRevertsWhenTheEntryCannotBeWritten() {
        test::TemporaryHome home;
        // A file where the autostart folder should be.
        QVERIFY(writeFile(home.configPath() + QStringLiteral("/autostart"), "not a folder"));
        LoginItemToggle toggle(QStringLiteral("Launch at login"));
        QSignalSpy changed(&toggle, &LoginItemToggle::registrationChanged);

        const test::LogProbe logs;
        // click() works without showing the toggle, because only the signal, the state and the log
        // matter here.
        toggle.checkBox()->click();

        QCOMPARE(changed.count(), 1);
        // The signal carries false, the registration as it stands after the failed write, not the
        // true the click asked for.
        QCOMPARE(changed.first().first().toBool(), false);
        QVERIFY(!toggle.isChecked());
        // The failure leaves exactly one error line in the log.
        QCOMPARE(logs.lines(QStringLiteral("loginItem.setRegistered.error: ")).size(), 1);
    }
};

QTEST_MAIN(LoginItemTest)
#include "tst_loginitem.moc"
