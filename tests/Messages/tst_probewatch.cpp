/*
 * Runs the built probe program's watch command as a child process against a fixture chat database
 * in a temporary home, reading its standard output one JSON line at a time. The first test seeds
 * an older message with a code and a plain message before the probe starts, expects exactly that
 * code, then adds a message while the probe runs and expects a second line. It ends the probe with
 * terminate and checks for a normal exit and the logged monitor steps. The second test checks that
 * an extra argument makes the probe exit with code 2.
 */
#include "ChatDatabaseFixture.h"
#include "TemporaryHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace pinlet::test;

namespace {

constexpr int generousTimeout = 20'000;

// Loops until a whole line is buffered or a wait times out; a timeout or unparseable text yields
// an empty object, so the caller's comparisons fail instead of hanging.
QJsonObject readJsonLine(QProcess& process) {
    while (!process.canReadLine() && process.waitForReadyRead(generousTimeout)) {
    }
    QJsonParseError error;
    const auto document = QJsonDocument::fromJson(process.readLine(), &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject();
}

} // namespace

// `pinlet-probe watch` as a developer runs it: another home, a database the test writes into while
// the probe polls it, one JSON line per code, a clean end on SIGTERM.
class ProbeWatchTest : public QObject {
    Q_OBJECT

private slots:
    void writesOneLinePerCodeUntilInterrupted() {
        TemporaryHome home;
        ChatDatabaseFixture db(home.databasePath());
        QVERIFY2(db.isValid(), qPrintable(db.errorString()));
        // Dated well before now, so the probe must report codes already present when it starts,
        // not only ones arriving later.
        const auto first =
            db.addMessage({.text = QStringLiteral("Your Google verification code is 482913"),
                           .date = ChatDatabaseFixture::databaseTimeNow() - 3'600'000'000'000});
        // Holds no code, so it must produce no line; one here would be read at the next
        // readJsonLine and break the guid comparison for the second message.
        db.addMessage({.text = QStringLiteral("See you at the station at six")});

        QProcess probe;
        auto environment = QProcessEnvironment::systemEnvironment(); // HOME is the temporary one
        // Standard error gets errors only, unless the logging rules turn the monitor's steps on.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("pinlet.*.info=true"));
        probe.setProcessEnvironment(environment);
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(QStringLiteral(PINLET_PROBE_PATH), {QStringLiteral("watch")});
        QVERIFY(probe.waitForStarted(generousTimeout));

        const auto line = readJsonLine(probe);
        QCOMPARE(line.value("guid").toString(), first);
        QCOMPARE(line.value("code").toString(), QStringLiteral("482913"));
        QCOMPARE(line.value("service").toString(), QStringLiteral("google"));
        // QJsonObject keys come back sorted, so this alphabetical list proves no field beyond the
        // three is emitted.
        QCOMPARE(line.keys(), (QStringList{"code", "guid", "service"}));

        const auto second = db.addMessage({.text = QStringLiteral("Use 551177 to sign in to your account")});
        const auto next = readJsonLine(probe);
        QCOMPARE(next.value("guid").toString(), second);
        QCOMPARE(next.value("code").toString(), QStringLiteral("551177"));
        // Only presence is checked for this message's service, not its value.
        QVERIFY(next.contains("service"));

        // On Unix this sends SIGTERM, and the probe must exit on its own with code 0 rather than
        // be killed.
        probe.terminate();
        QVERIFY(probe.waitForFinished(generousTimeout));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        // Both expected lines were already consumed, so anything left means an extra line was
        // written.
        QVERIFY(probe.readAllStandardOutput().trimmed().isEmpty());
        // This step only reaches standard error because the logging rules set above enable info
        // output.
        QVERIFY(probe.readAllStandardError().contains("messageManager.syncMessages"));
    }

    void refusesArguments() {
        QProcess probe;
        probe.start(QStringLiteral(PINLET_PROBE_PATH), {QStringLiteral("watch"), QStringLiteral("--now")});
        QVERIFY(probe.waitForFinished(generousTimeout));
        QCOMPARE(probe.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(ProbeWatchTest)
#include "tst_probewatch.moc"
