/*
 * Runs a headless sway compositor for tests and queries it. start() makes a private runtime folder
 * and writes a configuration there. When run as root, it drops sway to uid 65534 through setpriv.
 * It launches sway through ChildProcess and waits for sway's Wayland and command sockets, whose
 * paths later calls use. The queries go through swaymsg with SWAYSOCK pointing at this instance,
 * and screenshots through grim with WAYLAND_DISPLAY set, so they work only after start()
 * succeeded. stop() ends sway and removes the folder.
 */
#include "HeadlessSway.h"

#include "TestLogs.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace pinlet::test {

namespace {

// Must match the --reuid and --regid words below, which pass the same numbers to setpriv.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// One fixed output at the origin and no borders. Focus changes only by command, never by where the
// pointer rests.
const char* const config = "output HEADLESS-1 mode 1280x800 position 0 0\n"
                           "xwayland disable\n"
                           "default_border none\n"
                           "default_floating_border none\n"
                           "focus_follows_mouse no\n";

// Every node of sway's tree, depth first.
void collect(const QJsonObject& node, QList<QJsonObject>& out) {
    // Pre-order: each parent comes before its children, and tiled children come before floating
    // ones.
    out.append(node);
    for (const char* key : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(key)).toArray())
            collect(child.toObject(), out);
}

// The last 1500 bytes of the log, for failure messages; empty when the file cannot be read.
QString tail(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return QString::fromUtf8(text.right(1500));
}

} // namespace

HeadlessSway::~HeadlessSway() {
    stop();
}

bool HeadlessSway::start(bool exportDisplay, QString* error) {
    // Each failure also calls stop(), so a half-made start leaves no running sway, and no folder
    // unless debugging.
    auto failWith = [&](const QString& reason) {
        if (error)
            *error = reason;
        stop();
        return false;
    };
    const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
    if (sway.isEmpty())
        return failWith(QStringLiteral("sway is not installed"));
    const bool asRoot = ::geteuid() == 0;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (asRoot && setpriv.isEmpty())
        return failWith(QStringLiteral("setpriv is not installed"));

    // mkdtemp rewrites the X's in place, so `pattern` names the new folder afterwards.
    char pattern[] = "/tmp/pinlet-sway-XXXXXX";
    if (!::mkdtemp(pattern))
        return failWith(QStringLiteral("no runtime folder"));
    runtimeDir_ = QString::fromLocal8Bit(pattern);
    const QString configPath = runtimeDir_ + QStringLiteral("/config");
    TestLogs::keepStandardError();
    const QString logPath = TestLogs::path(QStringLiteral("sway.log"));
    {
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(config) < 0)
            return failWith(QStringLiteral("cannot write the sway configuration"));
    }
    // As root, sway runs as nobody, which must own the folder and config it reads and writes.
    if (asRoot) {
        // sway's user owns its runtime folder, as the session manager would make it.
        for (const QString& path : {runtimeDir_, configPath})
            if (::chown(qPrintable(path), nobody, nogroup) != 0)
                return failWith(QStringLiteral("cannot hand the runtime folder to nobody"));
        ::chmod(qPrintable(runtimeDir_), 0700);
    }

    // The first word is the program, taken off below. As root, setpriv switches to 65534 with no
    // extra groups, keeps TERM on parent death and then runs sway.
    QStringList words;
    if (asRoot)
        words = {setpriv,
                 QStringLiteral("--reuid=65534"),
                 QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"),
                 QStringLiteral("--pdeathsig"),
                 QStringLiteral("TERM"),
                 QStringLiteral("--")};
    words << sway;
    if (qEnvironmentVariableIsSet("PINLET_TEST_SWAY_DEBUG"))
        words << QStringLiteral("-d");
    words << QStringLiteral("-c") << configPath;
    // Starts from an empty environment. The headless backend, no input devices and the pixman
    // software renderer let sway run without a GPU, seat or display. Its sockets land in the fresh
    // folder.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir_);
    environment.insert(QStringLiteral("HOME"), runtimeDir_);
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    const QString program = words.takeFirst();
    if (!sway_.start(program, words, environment, logPath))
        return failWith(QStringLiteral("cannot start sway"));

    // Polls about 30 s in 10 ms steps. QDir::System is needed to list sockets, and ".lock" files
    // are not the display socket.
    for (int waited = 0; waited < 3000; ++waited) {
        const QDir dir(runtimeDir_);
        const QStringList sockets = dir.entryList({QStringLiteral("wayland-*")}, QDir::System);
        const QStringList ipc = dir.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        for (const QString& socket : sockets) {
            if (!socket.endsWith(QLatin1String(".lock")) && !ipc.isEmpty()) {
                waylandDisplay_ = dir.filePath(socket);
                swaySocket_ = dir.filePath(ipc.front());
                // Makes this process, and whatever it starts later, connect to this sway. Without
                // DISPLAY, nothing picks an X server.
                if (exportDisplay) {
                    ::setenv("WAYLAND_DISPLAY", qPrintable(waylandDisplay_), 1);
                    ::setenv("SWAYSOCK", qPrintable(swaySocket_), 1);
                    ::unsetenv("DISPLAY");
                }
                // Up once it answers on its command socket.
                for (int tries = 0; tries < 300; ++tries) {
                    // Up to 300 tries of 100 ms; the configured output is HEADLESS-1.
                    if (swaymsg({QStringLiteral("-t"), QStringLiteral("get_outputs")}).contains("HEADLESS"))
                        return true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                return failWith(QStringLiteral("sway does not answer: ") + tail(logPath));
            }
        }
        // sway died before making its sockets; the log tail tells why.
        if (!sway_.isRunning())
            return failWith(QStringLiteral("sway exited: ") + tail(logPath));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return failWith(QStringLiteral("sway made no socket: ") + tail(logPath));
}

// With PINLET_TEST_SWAY_DEBUG set, the folder with its config and sockets is kept and runtimeDir_
// stays set.
void HeadlessSway::stop() {
    sway_.end();
    if (!runtimeDir_.isEmpty() && !qEnvironmentVariableIsSet("PINLET_TEST_SWAY_DEBUG")) {
        QDir(runtimeDir_).removeRecursively();
        runtimeDir_.clear();
    }
}

// Empty when swaymsg does not finish within 30 s; only standard output is returned.
QByteArray HeadlessSway::swaymsg(const QStringList& arguments) const {
    QProcess process;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SWAYSOCK"), swaySocket_);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("swaymsg"), arguments);
    if (!process.waitForFinished(30000))
        return {};
    return process.readAllStandardOutput();
}

// With -r sway answers a JSON array with one result per command in `text`. True only if there is
// at least one result and all succeeded; an empty or unparsable answer counts as failure.
bool HeadlessSway::command(const QString& text) const {
    const QJsonArray results = QJsonDocument::fromJson(swaymsg({QStringLiteral("-r"), text})).array();
    if (results.isEmpty())
        return false;
    for (const QJsonValue& result : results)
        if (!result.toObject().value(QLatin1String("success")).toBool())
            return false;
    return true;
}

// Rectangles of every visible node named `title`, in tree order. Two windows with the same title
// give two entries; empty when sway does not answer.
QList<QRect> HeadlessSway::windows(const QString& title) const {
    QList<QJsonObject> nodes;
    collect(QJsonDocument::fromJson(
                swaymsg({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}))
                .object(),
            nodes);
    QList<QRect> out;
    for (const QJsonObject& node : nodes) {
        if (node.value(QLatin1String("name")).toString() != title ||
            !node.value(QLatin1String("visible")).toBool())
            continue;
        const QJsonObject rect = node.value(QLatin1String("rect")).toObject();
        out.append(QRect(rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
                         rect.value(QLatin1String("width")).toInt(),
                         rect.value(QLatin1String("height")).toInt()));
    }
    return out;
}

// Only nodes carrying app_id count, so a focused workspace or output is passed over. Empty when no
// view has focus.
QString HeadlessSway::focusedTitle() const {
    QList<QJsonObject> nodes;
    collect(QJsonDocument::fromJson(
                swaymsg({QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}))
                .object(),
            nodes);
    for (const QJsonObject& node : nodes)
        if (node.value(QLatin1String("focused")).toBool() && node.contains(QLatin1String("app_id")))
            return node.value(QLatin1String("name")).toString();
    return {};
}

// Name of the workspace marked focused; empty if none is, or sway does not answer.
QString HeadlessSway::focusedWorkspace() const {
    const QJsonArray workspaces = QJsonDocument::fromJson(swaymsg({QStringLiteral("-r"), QStringLiteral("-t"),
                                                                   QStringLiteral("get_workspaces")}))
                                      .array();
    for (const QJsonValue& workspace : workspaces)
        if (workspace.toObject().value(QLatin1String("focused")).toBool())
            return workspace.toObject().value(QLatin1String("name")).toString();
    return {};
}

// True only when grim exits with code 0 within 30 s.
bool HeadlessSway::screenshot(const QString& path) const {
    QProcess grim;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay_);
    grim.setProcessEnvironment(environment);
    grim.start(QStringLiteral("grim"), {path});
    return grim.waitForFinished(30000) && grim.exitCode() == 0;
}

} // namespace pinlet::test
