// The clipboard for copies that no input in Pinlet triggered, where it cannot reach the
// clipboard: a Wayland display that offers no clipboard-manager protocol (our own small display
// server), wl-copy missing, nobody at the socket. The copy itself on a real compositor is tested
// with sway (tests/App/tst_wayland.cpp).
#include "Platform/Clipboard.h"

#include "LogProbe.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace pinlet;

namespace {

constexpr int waitLimit = 30'000;

// Our display server, running until the test ends it.
class DisplayServer {
public:
    bool start(bool offerDataControl) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(PINLET_TEST_WAYLAND_SERVER_PATH),
                       offerDataControl ? QStringList{QStringLiteral("--offer-data-control")}
                                        : QStringList{});
        if (!process_.waitForStarted(waitLimit) || !process_.waitForReadyRead(waitLimit))
            return false;
        socket_ = QString::fromLocal8Bit(process_.readLine()).trimmed();
        return !socket_.isEmpty();
    }
    ~DisplayServer() {
        process_.kill();
        process_.waitForFinished(waitLimit);
    }
    QString socket() const { return socket_; }

private:
    QTemporaryDir runtime_;
    QProcess process_;
    QString socket_;
};

} // namespace

class ClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void copyWithoutInput_data();
    void copyWithoutInput();
};

void ClipboardTest::cleanup() {
    qunsetenv("WAYLAND_DISPLAY");
    Clipboard::shared().setWlCopyProgram(QStringLiteral("wl-copy"));
}

void ClipboardTest::copyWithoutInput_data() {
    QTest::addColumn<QString>("display"); // "none", "server", "server+data-control", "nobody"
    QTest::addColumn<QString>("wlCopy");
    QTest::addColumn<QString>("error"); // empty: copied through QClipboard

    QTest::newRow("X11 session: the application's own clipboard") << "none"
                                                                  << "wl-copy"
                                                                  << "";
    QTest::newRow("Wayland without a clipboard-manager protocol")
        << "server"
        << "wl-copy"
        << "clipboard.setTextWithoutUserInput.error: The compositor offers no clipboard-manager protocol";
    QTest::newRow("Wayland with data-control but no wl-copy")
        << "server+data-control"
        << "pinlet-no-such-wl-copy"
        << "clipboard.setTextWithoutUserInput.error: pinlet-no-such-wl-copy (wl-clipboard) is not installed";
    QTest::newRow("Wayland display that nobody serves")
        << "nobody"
        << "wl-copy"
        << "clipboard.setTextWithoutUserInput.error: Cannot connect to the Wayland compositor";
}

void ClipboardTest::copyWithoutInput() {
    QFETCH(QString, display);
    QFETCH(QString, wlCopy);
    QFETCH(QString, error);

    DisplayServer server;
    if (display.startsWith(QLatin1String("server"))) {
        QVERIFY(server.start(display.endsWith(QLatin1String("data-control"))));
        qputenv("WAYLAND_DISPLAY", server.socket().toLocal8Bit());
    } else if (display == QLatin1String("nobody")) {
        QTemporaryDir empty;
        qputenv("WAYLAND_DISPLAY", (empty.path() + QStringLiteral("/wayland-0")).toLocal8Bit());
    }
    Clipboard::shared().setWlCopyProgram(wlCopy);
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

    const test::LogProbe logs;
    QSignalSpy copied(&Clipboard::shared(), &Clipboard::copied);
    QSignalSpy failed(&Clipboard::shared(), &Clipboard::failed);
    Clipboard::shared().setTextWithoutUserInput(QStringLiteral("482913"));
    QTRY_COMPARE_WITH_TIMEOUT(copied.count() + failed.count(), 1, waitLimit);

    if (error.isEmpty()) {
        QCOMPARE(copied.count(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("482913"));
        QVERIFY(logs.lines(QStringLiteral("clipboard.")).isEmpty());
        return;
    }
    // Nothing claims the copy: one error line says why, and the clipboard is as it was.
    QCOMPARE(failed.count(), 1);
    const QStringList lines = logs.lines(QStringLiteral("clipboard."));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.front().startsWith(QStringLiteral("Error: ") + error), qPrintable(lines.front()));
    QVERIFY(lines.front().endsWith(QLatin1String("nothing was copied")) ||
            lines.front().contains(QLatin1String("nothing was copied")));
    QVERIFY(!lines.front().contains(QLatin1String("482913")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("something else"));
}

QTEST_MAIN(ClipboardTest)
#include "tst_clipboard.moc"
