#include "Platform/Clipboard.h"

#include "Foundation/Logger.h"

#include <QClipboard>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace pinlet {

namespace {

constexpr auto wlCopyType = "text/plain;charset=utf-8";
constexpr int compositorAnswerMilliseconds = 3000;

struct CompositorProbe {
    QString error; // empty when the compositor answered
    bool offersDataControl = false;
};

void globalAnnounced(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
    if (std::strcmp(interface, "zwlr_data_control_manager_v1") == 0 ||
        std::strcmp(interface, "ext_data_control_manager_v1") == 0)
        static_cast<CompositorProbe*>(data)->offersDataControl = true;
}

void globalRemoved(void*, wl_registry*, uint32_t) {}

const wl_registry_listener registryListener{globalAnnounced, globalRemoved};

void syncDone(void* data, wl_callback*, uint32_t) {
    *static_cast<bool*>(data) = true;
}

const wl_callback_listener syncListener{syncDone};

// wl_display_roundtrip() with an end: a compositor that does not answer must not hold the thread
// for ever.
bool roundtrip(wl_display* display, int timeoutMilliseconds) {
    bool done = false;
    wl_callback* callback = wl_display_sync(display);
    wl_callback_add_listener(callback, &syncListener, &done);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    while (!done) {
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        pollfd descriptor{wl_display_get_fd(display), POLLIN, 0};
        if (left <= 0 || ::poll(&descriptor, 1, static_cast<int>(left)) <= 0) {
            wl_display_cancel_read(display);
            break;
        }
        if (wl_display_read_events(display) != 0 || wl_display_dispatch_pending(display) < 0)
            break;
    }
    if (!done)
        wl_callback_destroy(callback);
    return done;
}

// Asks the compositor named by WAYLAND_DISPLAY which globals it offers.
CompositorProbe probeCompositor() {
    CompositorProbe probe;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        probe.error = QStringLiteral("Cannot connect to the Wayland compositor - %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return probe;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, &probe);
    if (!roundtrip(display, compositorAnswerMilliseconds))
        probe.error = QStringLiteral("The Wayland compositor did not answer");
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return probe;
}

} // namespace

Clipboard& Clipboard::shared() {
    static Clipboard instance;
    return instance;
}

bool Clipboard::isWaylandSession() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_SOCKET");
}

void Clipboard::setTextWithoutUserInput(const QString& text) {
    if (!isWaylandSession()) {
        QGuiApplication::clipboard()->setText(text);
        emit copied();
        return;
    }
    auto* watcher = new QFutureWatcher<CompositorProbe>(this);
    connect(watcher, &QFutureWatcher<CompositorProbe>::finished, this, [this, watcher, text] {
        watcher->deleteLater();
        const CompositorProbe probe = watcher->result();
        if (!probe.error.isEmpty())
            fail(probe.error + QStringLiteral("; nothing was copied"));
        else if (!probe.offersDataControl)
            fail(QStringLiteral(
                "The compositor offers no clipboard-manager protocol (data-control) that would "
                "take a copy without a click in Pinlet; nothing was copied"));
        else
            copyThroughDataControl(text);
    });
    watcher->setFuture(QtConcurrent::run(&probeCompositor));
}

void Clipboard::copyThroughDataControl(const QString& text) {
    const QString program = QStandardPaths::findExecutable(wlCopy_);
    if (program.isEmpty()) {
        fail(QStringLiteral("%1 (wl-clipboard) is not installed; nothing was copied").arg(wlCopy_));
        return;
    }
    auto* process = new QProcess(this);
    // wl-copy leaves a child behind that serves the selection; it must not hold our pipes.
    process->setStandardOutputFile(QProcess::nullDevice());
    auto* timeout = new QTimer(process);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, process, [this, process] {
        process->disconnect(this);
        process->kill();
        process->deleteLater();
        fail(QStringLiteral("wl-copy did not finish; nothing was copied"));
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->disconnect(this);
        process->deleteLater();
        fail(QStringLiteral("wl-copy could not be started - %1").arg(process->errorString()));
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status == QProcess::NormalExit && exitCode == 0) {
            appLogger().info("clipboard.setTextWithoutUserInput.success, via=wl-copy");
            emit copied();
            return;
        }
        const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        fail(QStringLiteral("wl-copy failed; nothing was copied - %1")
                 .arg(said.isEmpty() ? QStringLiteral("exit status %1").arg(exitCode) : said));
    });
    process->start(program, {QStringLiteral("--type"), QString::fromLatin1(wlCopyType)});
    process->write(text.toUtf8());
    process->closeWriteChannel();
    timeout->start(waylandTimeout);
}

void Clipboard::fail(const QString& reason) {
    // The reason names no code, so it is written out in full.
    appLogger().error("clipboard.setTextWithoutUserInput.error: " + reason.toStdString());
    emit failed(reason);
}

} // namespace pinlet
