// The tray item on a real X server: a private Xvfb display, trayer as the system tray, and
// xdotool as the user's pointer.
#include "Platform/StatusItem.h"
#include "Platform/StatusPanel.h"
#include "Views/Panel/MenuItemButtonStyle.h"

#include <QApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace pinlet;

namespace {

// An Xvfb server on the first free display number from :90 on, for the life of the program.
class VirtualDisplay {
public:
    ~VirtualDisplay() { stop(); }

    bool start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return false;
        for (int display = 90; display < 190; ++display) {
            const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
            struct stat info {};
            if (::stat(lock.c_str(), &info) == 0 || ::stat(socket.c_str(), &info) == 0)
                continue;
            const std::string name = ":" + std::to_string(display);
            const std::string program = xvfb.toStdString();
            pid_ = ::fork();
            if (pid_ == 0) {
                // The server goes with the test program, however that ends.
                ::prctl(PR_SET_PDEATHSIG, SIGTERM);
                std::freopen("/dev/null", "w", stderr);
                ::execl(program.c_str(), program.c_str(), name.c_str(), "-screen", "0", "1280x800x24",
                        "-nolisten", "tcp", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            if (pid_ < 0)
                return false;
            // The server is up once its socket exists; a server that lost the race for this
            // number exits, and the next number is tried.
            for (int waited = 0; waited < 3000; ++waited) {
                if (::stat(socket.c_str(), &info) == 0) {
                    ::setenv("DISPLAY", name.c_str(), 1);
                    return true;
                }
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            stop();
        }
        return false;
    }

    void stop() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

bool displayStarted = false;

// A plain window to click on: when it has seen a click, every pointer event sent before that
// click has been handled too, since the X server delivers them in order.
class Sentinel : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

bool movePointer(const QPoint& global) {
    return QProcess::execute(
               QStringLiteral("xdotool"),
               {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}) == 0;
}

bool click(const QPoint& global) {
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(global.x()),
                              QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")}) ==
           0;
}

} // namespace

class StatusItemX11Test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void itemAppearsWhenATrayStartsLate();
    void clickOpensThePanelUnderTheIconAndASecondClickClosesIt();
    void clickElsewhereClosesThePanel();
    void rowClickedToCloseThePanelIsNotHighlightedWhenItReopens();

private:
    bool startTray();
    QRect iconGeometry(StatusItem& item);
    bool waitUntilDocked(StatusItem& item);
    // A tray running and an item docked in it, with a panel of the menu's width.
    std::unique_ptr<StatusItem> dockedItem();

    std::unique_ptr<QProcess> tray_;
    std::unique_ptr<Sentinel> sentinel_;
};

void StatusItemX11Test::initTestCase() {
    if (!displayStarted)
        QSKIP("Xvfb is not installed; the tray is tested on a private X display");
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty());
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));

    sentinel_ = std::make_unique<Sentinel>();
    sentinel_->setGeometry(100, 400, 200, 200);
    sentinel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(sentinel_.get()));
}

void StatusItemX11Test::cleanup() {
    if (tray_) {
        tray_->kill();
        tray_->waitForFinished(10000);
        tray_.reset();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 15000);
}

bool StatusItemX11Test::startTray() {
    tray_ = std::make_unique<QProcess>();
    tray_->start(QStringLiteral("trayer"),
                 {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                  QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                  QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                  QStringLiteral("24")});
    return tray_->waitForStarted(15000);
}

QRect StatusItemX11Test::iconGeometry(StatusItem& item) {
    return item.trayIcon() ? item.trayIcon()->geometry() : QRect();
}

// Docked in trayer's strip at the top right of the screen. The icon is embedded first and put
// in its place by the tray afterwards.
bool StatusItemX11Test::waitUntilDocked(StatusItem& item) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QTest::qWaitFor(
        [&] {
            const QRect icon = iconGeometry(item);
            return !icon.isEmpty() && icon.top() < 30 && icon.right() > screen.width() - 130;
        },
        15000);
}

std::unique_ptr<StatusItem> StatusItemX11Test::dockedItem() {
    if (!startTray())
        return nullptr;
    auto item = std::make_unique<StatusItem>(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    auto* content = new QWidget;
    content->setFixedSize(336, 200);
    item->setContent(content);
    return waitUntilDocked(*item) ? std::move(item) : nullptr;
}

void StatusItemX11Test::itemAppearsWhenATrayStartsLate() {
    StatusItem item(QStringLiteral("Pinlet"), QStringLiteral("menu.icon"));
    QVERIFY(!item.isInTray());

    QVERIFY(startTray());
    QTRY_VERIFY_WITH_TIMEOUT(item.isInTray(), 15000);
    QVERIFY(waitUntilDocked(item));
    QCOMPARE(item.trayIcon()->toolTip(), QStringLiteral("Pinlet"));
}

void StatusItemX11Test::clickOpensThePanelUnderTheIconAndASecondClickClosesIt() {
    const auto docked = dockedItem();
    QVERIFY(docked);
    StatusItem& item = *docked;
    const QRect icon = iconGeometry(item);

    QVERIFY(click(icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(item.isPanelVisible(), 15000);
    QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    const QRect panel = item.panel()->geometry();
    QVERIFY2(panel.top() > icon.bottom(), qPrintable(QString::number(panel.top())));
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(panel));
    QCOMPARE(item.panel()->windowTitle(), QStringLiteral("Pinlet"));

    // The second click closes the panel, and the panel does not open again from it.
    QVERIFY(click(icon.center()));
    QTRY_VERIFY_WITH_TIMEOUT(!item.isPanelVisible(), 15000);
    const int presses = sentinel_->presses;
    QVERIFY(click(sentinel_->geometry().center()));
    QTRY_COMPARE_WITH_TIMEOUT(sentinel_->presses, presses + 1, 15000);
    QVERIFY(!item.isPanelVisible());
}

void StatusItemX11Test::clickElsewhereClosesThePanel() {
    const auto docked = dockedItem();
    QVERIFY(docked);
    StatusItem& item = *docked;

    QVERIFY(click(iconGeometry(item).center()));
    QTRY_VERIFY_WITH_TIMEOUT(item.isPanelVisible(), 15000);
    QVERIFY(click(sentinel_->geometry().center()));
    QTRY_VERIFY_WITH_TIMEOUT(!item.isPanelVisible(), 15000);
}

void StatusItemX11Test::rowClickedToCloseThePanelIsNotHighlightedWhenItReopens() {
    // The panel's code rows close the panel under the pointer and stay in it for the next time.
    const auto docked = dockedItem();
    QVERIFY(docked);
    StatusItem& item = *docked;
    auto* row = new MenuItemButtonStyle(QStringLiteral("816204"));
    item.panel()->content()->setLayout(new QVBoxLayout);
    item.panel()->content()->layout()->addWidget(row);
    connect(row, &QAbstractButton::clicked, item.panel(), &QWidget::close);

    QVERIFY(click(iconGeometry(item).center()));
    QTRY_VERIFY_WITH_TIMEOUT(item.isPanelVisible(), 15000);
    QVERIFY(QTest::qWaitForWindowActive(item.panel()));
    const QPoint onRow = row->mapToGlobal(row->rect().center());
    QVERIFY(movePointer(onRow));
    QTRY_VERIFY_WITH_TIMEOUT(row->isHovering(), 15000);

    QVERIFY(click(onRow));
    QTRY_VERIFY_WITH_TIMEOUT(!item.isPanelVisible(), 15000);
    QVERIFY(!row->isHovering());
    // Opened again with the pointer back on the icon (a click this soon after closing would be
    // taken for the closing click).
    QVERIFY(movePointer(iconGeometry(item).center()));
    item.showPanel();
    QVERIFY(QTest::qWaitForWindowExposed(item.panel()));
    QVERIFY(!row->isHovering());
}

int main(int argc, char* argv[]) {
    VirtualDisplay display;
    displayStarted = display.start();
    if (displayStarted)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Without a session bus Qt docks the icon the X11 way, which is what trayer speaks.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    int result = 0;
    {
        QApplication app(argc, argv);
        StatusItemX11Test test;
        result = QTest::qExec(&test, argc, argv);
    }
    return result;
}

#include "tst_statusitem_x11.moc"
