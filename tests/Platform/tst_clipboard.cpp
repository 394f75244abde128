// The clipboard: a copy after a click in Pinlet, and copies that no input in Pinlet triggered. Where it
// cannot reach the clipboard: a Wayland display that offers no clipboard-manager protocol (our own small
// display server), one that never answers, nobody at the socket. How the selection is served: on a real
// compositor (a headless sway of the test's own, with wl-paste and wl-copy as the other applications) from
// memory until another copy replaces it or the compositor goes away, and to pastes that misbehave
// (our display server). The copy from a notification on a whole Wayland desktop is tested in
// tests/App/tst_wayland.cpp.
#include "Platform/Clipboard.h"
#include "Platform/DataControlSelection.h"

#include "FileSearch.h"
#include "HeadlessSway.h"
#include "LogProbe.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace pinlet;
using namespace pinlet::test;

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
    // Waits, with the event loop running, until the server says `line`.
    bool waitForLine(const QByteArray& line) {
        return QTest::qWaitFor(
            [&] {
                while (process_.canReadLine())
                    if (process_.readLine().trimmed() == line)
                        return true;
                return false;
            },
            waitLimit);
    }

private:
    QTemporaryDir runtime_;
    QProcess process_;
    QString socket_;
};

// A display socket that takes connections and never answers: nobody accepts them.
class SilentDisplay {
public:
    bool start() {
        path_ = dir_.filePath(QStringLiteral("wayland-silent"));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, qPrintable(path_), sizeof address.sun_path - 1);
        descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return descriptor_ >= 0 &&
               ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(descriptor_, 4) == 0;
    }
    ~SilentDisplay() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    QString socket() const { return path_; }

private:
    QTemporaryDir dir_;
    QString path_;
    int descriptor_ = -1;
};

// What another application pasting `type` now gets. The event loop runs meanwhile: this very
// process serves the paste.
QByteArray pasted(const QString& type = QStringLiteral("text/plain")) {
    QProcess paste;
    paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
    if (!paste.waitForStarted(waitLimit))
        return {};
    (void)QTest::qWaitFor([&] { return paste.state() == QProcess::NotRunning; }, waitLimit);
    return paste.readAllStandardOutput();
}

// Another application copying `text`, which wl-copy keeps in memory when it comes as an argument.
bool copyElsewhere(const QString& text) {
    QProcess copy;
    copy.setStandardOutputFile(QProcess::nullDevice());
    copy.setStandardErrorFile(QProcess::nullDevice());
    copy.start(QStringLiteral("wl-copy"), {text});
    return copy.waitForFinished(waitLimit) && copy.exitCode() == 0;
}

} // namespace

class ClipboardTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void setTextLeavesOnlyTheText();
    void copyWithoutInput_data();
    void copyWithoutInput();
    void pastesThatDoNotReadHoldNothingUp();
    void servedFromMemoryUntilReplaced();
};

void ClipboardTest::cleanup() {
    qunsetenv("WAYLAND_DISPLAY");
}

// A copy after a click in Pinlet replaces everything the clipboard held, other formats too.
void ClipboardTest::setTextLeavesOnlyTheText() {
    auto* clipboard = QGuiApplication::clipboard();
    auto* previous = new QMimeData;
    previous->setHtml(QStringLiteral("<b>old</b>"));
    previous->setText(QStringLiteral("old"));
    previous->setData(QStringLiteral("application/x-custom"), "payload");
    clipboard->setMimeData(previous);

    Clipboard::shared().setText(QStringLiteral("123-456"));

    QCOMPARE(clipboard->text(), QStringLiteral("123-456"));
    QCOMPARE(clipboard->mimeData()->formats(), QStringList{"text/plain"});
}

void ClipboardTest::copyWithoutInput_data() {
    QTest::addColumn<QString>("display"); // "none", "server", "silent", "nobody"
    QTest::addColumn<QString>("error");   // empty: copied through QClipboard

    QTest::newRow("X11 session: the application's own clipboard") << "none"
                                                                  << "";
    QTest::newRow("Wayland without a clipboard-manager protocol")
        << "server"
        << "clipboard.setTextWithoutUserInput.error: The compositor offers no clipboard-manager protocol";
    QTest::newRow("Wayland display that never answers")
        << "silent"
        << "clipboard.setTextWithoutUserInput.error: The Wayland compositor did not answer";
    QTest::newRow("Wayland display that nobody serves")
        << "nobody"
        << "clipboard.setTextWithoutUserInput.error: Cannot connect to the Wayland compositor";
}

void ClipboardTest::copyWithoutInput() {
    QFETCH(QString, display);
    QFETCH(QString, error);

    DisplayServer server;
    SilentDisplay silent;
    QTemporaryDir empty;
    if (display == QLatin1String("server")) {
        QVERIFY(server.start(false));
        qputenv("WAYLAND_DISPLAY", server.socket().toLocal8Bit());
    } else if (display == QLatin1String("silent")) {
        QVERIFY(silent.start());
        qputenv("WAYLAND_DISPLAY", silent.socket().toLocal8Bit());
    } else if (display == QLatin1String("nobody")) {
        qputenv("WAYLAND_DISPLAY", (empty.path() + QStringLiteral("/wayland-0")).toLocal8Bit());
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));

    const LogProbe logs;
    QSignalSpy copied(&Clipboard::shared(), &Clipboard::copied);
    QSignalSpy failed(&Clipboard::shared(), &Clipboard::failed);
    const QString code = QString::fromLatin1(randomCode());
    Clipboard::shared().setTextWithoutUserInput(code);
    QTRY_COMPARE_WITH_TIMEOUT(copied.count() + failed.count(), 1, waitLimit);

    if (error.isEmpty()) {
        QCOMPARE(copied.count(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), code);
        QVERIFY(logs.lines(QStringLiteral("clipboard.")).isEmpty());
        return;
    }
    // Nothing claims the copy: one error line says why, and the clipboard is as it was.
    QCOMPARE(failed.count(), 1);
    const QStringList lines = logs.lines(QStringLiteral("clipboard."));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.front().startsWith(QStringLiteral("Error: ") + error), qPrintable(lines.front()));
    QVERIFY2(lines.front().endsWith(QLatin1String("; nothing was copied")), qPrintable(lines.front()));
    QVERIFY(!lines.front().contains(code));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("something else"));
}

void ClipboardTest::pastesThatDoNotReadHoldNothingUp() {
    // As in Pinlet, SIGPIPE is not ignored here (Qt Test reports it as a crash): a write to a pipe
    // whose reader is gone must not raise it.
    struct sigaction pipeAction {};
    QCOMPARE(::sigaction(SIGPIPE, nullptr, &pipeAction), 0);
    QVERIFY(pipeAction.sa_handler != SIG_IGN);

    DisplayServer server;
    QVERIFY(server.start(true));
    qputenv("WAYLAND_DISPLAY", server.socket().toLocal8Bit());
    DataControlSelection selection;
    QSignalSpy copied(&selection, &DataControlSelection::copied);
    QSignalSpy failed(&selection, &DataControlSelection::failed);
    const QByteArray code = randomCode();
    selection.setSelection(code);

    // The server has the three pastes made before it confirms the selection.
    QTRY_COMPARE_WITH_TIMEOUT(copied.count(), 1, waitLimit);
    QVERIFY(server.waitForLine("pasted " + code));
    // The paste that never reads is given up on.
    QVERIFY(server.waitForLine("stalled paste closed"));
    QCOMPARE(failed.count(), 0);
    QVERIFY(selection.isConnected());
}

void ClipboardTest::servedFromMemoryUntilReplaced() {
    HeadlessSway sway;
    QString swayError;
    if (!sway.start(false, &swayError))
        QSKIP(qPrintable(QStringLiteral("sway cannot run here: ") + swayError));
    qputenv("WAYLAND_DISPLAY", sway.waylandDisplay().toLocal8Bit());
    const QDateTime started = QDateTime::currentDateTime().addSecs(-1);
    const QByteArray first = randomCode();
    const QByteArray second = randomCode();

    DataControlSelection selection;
    QSignalSpy copied(&selection, &DataControlSelection::copied);
    QSignalSpy failed(&selection, &DataControlSelection::failed);
    selection.setSelection(first);
    QTRY_COMPARE_WITH_TIMEOUT(copied.count(), 1, waitLimit);
    for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"})
        QCOMPARE(pasted(QString::fromLatin1(type)), first);

    // A copy of ours replaces the one before.
    selection.setSelection(second);
    QTRY_COMPARE_WITH_TIMEOUT(copied.count(), 2, waitLimit);
    QCOMPARE(pasted(), second);

    // Another application's copy ends ours, and Pinlet's connection with it.
    QVERIFY(copyElsewhere(QStringLiteral("something else")));
    QTRY_COMPARE_WITH_TIMEOUT(pasted(), QByteArray("something else"), waitLimit);
    QTRY_VERIFY_WITH_TIMEOUT(!selection.isConnected(), waitLimit);

    // A selection of ours ends with its owner, as Pinlet's does when it quits.
    {
        DataControlSelection leaving;
        QSignalSpy leavingCopied(&leaving, &DataControlSelection::copied);
        leaving.setSelection(second);
        QTRY_COMPARE_WITH_TIMEOUT(leavingCopied.count(), 1, waitLimit);
        QCOMPARE(pasted(), second);
    }
    QTRY_COMPARE_WITH_TIMEOUT(pasted(), QByteArray(), waitLimit);

    // Served again until the compositor goes away, which Pinlet takes in its stride.
    selection.setSelection(first);
    QTRY_COMPARE_WITH_TIMEOUT(copied.count(), 3, waitLimit);
    QCOMPARE(pasted(), first);
    sway.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!selection.isConnected(), waitLimit);
    QCOMPARE(failed.count(), 0);

    // Nothing of either code was ever written down.
    for (const QByteArray& code : {first, second}) {
        const QStringList files = filesHolding(code, started);
        QVERIFY2(files.isEmpty(), qPrintable(files.join(QStringLiteral(", "))));
    }
}

QTEST_MAIN(ClipboardTest)
#include "tst_clipboard.moc"
