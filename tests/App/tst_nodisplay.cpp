// The real executable started where there is no graphical desktop session: it says so in one line
// and exits with status 1, instead of Qt's abort with advice to reinstall.
#include <QProcess>
#include <QTest>

namespace {
constexpr int waitLimit = 30'000;
}

class NoDisplayTest : public QObject {
    Q_OBJECT
private slots:
    void startWithoutADesktop_data();
    void startWithoutADesktop();
};

void NoDisplayTest::startWithoutADesktop_data() {
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no display at all") << QString() << "neither DISPLAY nor WAYLAND_DISPLAY is set.";
    // No X server listens on a display number this high; the platform plugin cannot open it.
    QTest::newRow("a display that is not there") << ":4093"
                                                 << "no display could be opened.";
}

void NoDisplayTest::startWithoutADesktop() {
    QFETCH(QString, display);
    QFETCH(QString, reason);

    auto environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    QProcess pinlet;
    pinlet.setProcessEnvironment(environment);
    pinlet.start(QStringLiteral(PINLET_APP_PATH));
    QVERIFY(pinlet.waitForFinished(waitLimit));

    QCOMPARE(pinlet.exitStatus(), QProcess::NormalExit);
    QCOMPARE(pinlet.exitCode(), 1);
    const QStringList lines =
        QString::fromLocal8Bit(pinlet.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(
        lines,
        QStringList{QStringLiteral("Pinlet needs a graphical desktop session (X11 or Wayland): ") + reason});
}

QTEST_GUILESS_MAIN(NoDisplayTest)
#include "tst_nodisplay.moc"
