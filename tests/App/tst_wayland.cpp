// Pinlet on a Wayland desktop whose tray speaks StatusNotifierItem, as a new user meets it: a
// headless sway of the test's own (run as an unprivileged user when the test runs as root) with
// waybar as the tray, started after Pinlet; the application in-process on Qt's Wayland platform;
// a private D-Bus bus with our notification server; a virtual pointer for clicks; wl-paste and
// wl-copy as the other applications that read and write the clipboard. Once the test is over,
// Pinlet has quit and the compositor has ended, no file holds a code that Pinlet copied.
#include "App/AppDelegate.h"
#include "App/PinletApp.h"
#include "ChatDatabaseFixture.h"
#include "ChatDatabaseWriter.h"
#include "FileSearch.h"
#include "HeadlessSway.h"
#include "LogProbe.h"
#include "PanelRowWindow.h"
#include "PrivateSessionBus.h"
#include "TemporaryHome.h"
#include "TestLogs.h"
#include "TestNotificationServer.h"

#include "Messages/MessageManager.h"
#include "Platform/StatusItem.h"
#include "Platform/StatusPanel.h"
#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"
#include "Views/Common/Popover.h"
#include "Views/Onboarding/OnboardingItemLayout.h"
#include "Views/Onboarding/OnboardingItemStatusIcon.h"
#include "Views/Onboarding/OnboardingTask.h"
#include "Views/Panel/AppMenu.h"
#include "Views/Panel/CodesView.h"
#include "Views/Panel/MenuItemButtonStyle.h"
#include "Views/Settings/SettingsTab.h"
#include "Views/Settings/SettingsView.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace pinlet;
using namespace pinlet::test;

namespace {

constexpr int waitLimit = 30'000;

HeadlessSway* sway = nullptr;
QString swayError;
// The codes copied from notifications, and since when files may hold them.
QByteArrayList copiedCodes;
QDateTime testStart;

PinletApp& pinletApp() {
    return *static_cast<PinletApp*>(QCoreApplication::instance());
}

StatusItem& item() {
    return *pinletApp().appDelegate().menuBarExtra();
}

QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(waitLimit))
        return {};
    process.write(input);
    process.closeWriteChannel();
    // With the event loop running: the clipboard's owner may be this very process, which answers
    // a paste from its event loop.
    (void)QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, waitLimit);
    return process.readAllStandardOutput();
}

// What another application pasting now would get.
QString pasted() {
    return QString::fromUtf8(run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}));
}

// Another application copying `text` (which wl-copy keeps in memory when it comes as an argument).
void copyElsewhere(const QString& text) {
    run(QStringLiteral("wl-copy"), {text});
}

// The files that hold `code`, but for the Messages database, whose texts hold it by nature.
QStringList filesHoldingCode(const QByteArray& code) {
    return filesHolding(code, testStart, {QDir::home().filePath(QStringLiteral("Library/Messages"))});
}

// A window's title as the compositor has it: Qt adds the application's name to a title without
// it. Empty for no window.
QString shownTitle(const QString& title) {
    const QString name = QGuiApplication::applicationDisplayName();
    return title.endsWith(name) ? title : title + QStringLiteral(" \u2014 ") + name;
}

QString shownTitle(const QWindow* window) {
    return window ? shownTitle(window->title()) : QString();
}

// The settings window on its General tab as the compositor titles it.
QString settingsTitle() {
    return shownTitle(QStringLiteral("General"));
}

// Saves a screenshot of the pictures of docs/, in test-output/docs beside those of the other
// desktops, once the window at `shown` has been drawn: its middle differs from the desktop beside
// it.
bool screenshotShowing(const QString& name, const QRect& shown) {
    const QString folder = outputDirectory() + QStringLiteral("/docs");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    return QTest::qWaitFor(
        [&] {
            const QImage image = sway->screenshot(path) ? QImage(path) : QImage();
            return !image.isNull() &&
                   image.pixel(shown.center()) != image.pixel(shown.left() - 8, shown.center().y());
        },
        waitLimit);
}

// The items the tray shows, as waybar's watcher lists them.
QStringList trayItems() {
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                           QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"));
    return watcher.property("RegisteredStatusNotifierItems").toStringList();
}

// The virtual pointer, one device for the whole test.
class Pointer {
public:
    bool start() {
        process_.start(QStringLiteral(PINLET_TEST_WAYLAND_POINTER_PATH),
                       {QString::number(HeadlessSway::width), QString::number(HeadlessSway::height)});
        return process_.waitForStarted(waitLimit);
    }
    ~Pointer() {
        process_.closeWriteChannel();
        process_.waitForFinished(waitLimit);
    }
    bool moveTo(const QPoint& point) {
        return send(QStringLiteral("move %1 %2\n").arg(point.x()).arg(point.y()));
    }
    bool click() { return send(QStringLiteral("click\n")); }
    // Into a window of ours: the click is sent once the window knows the pointer is in it.
    bool clickInto(QWidget* window, const QPoint& point) {
        return moveTo(point) && QTest::qWaitFor([window] { return window->underMouse(); }, waitLimit) &&
               click();
    }

private:
    bool send(const QString& line) {
        process_.write(line.toUtf8());
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(waitLimit))
                return false;
        return process_.readLine().trimmed() == "ok";
    }
    QProcess process_;
};

} // namespace

class WaylandTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void notificationCopiesTheCodeWithoutAClickInPinlet();
    void panelOpensTheSameWayEveryTime();
    void panelClosesWhenAnotherWindowTakesTheFocus();
    void panelFollowsWhatTheCompositorShows();
    void windowComesToTheUser_data();
    void windowComesToTheUser();
    void needsSetupPopoverLeavesItsRowClear_data();
    void needsSetupPopoverLeavesItsRowClear();

private:
    // Clicks the tray icon as the tray does: over the bus.
    void activateItem();
    // Clicks until the panel is open: a click right after the panel closed is taken for the
    // click that closed it.
    bool openPanel();
    QWidget* openSettings();
    QRect panelOnScreen() const;

    QTemporaryDir scratch_;
    std::unique_ptr<ChatDatabaseFixture> database_;
    std::unique_ptr<ChatDatabaseWriter> writer_;
    TestNotificationServer notifications_;
    QProcess waybar_;
    Pointer pointer_;
    QString itemService_;
};

void WaylandTest::initTestCase() {
    if (!sway)
        QSKIP(qPrintable(QStringLiteral("sway cannot run here: ") + swayError));
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
    // The tray is clicked one click at a time, however quick: no two of them make a double-click.
    QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);

    const auto now = QDateTime::currentDateTimeUtc();
    database_ = std::make_unique<ChatDatabaseFixture>(QDir::home().filePath("Library/Messages/chat.db"));
    QVERIFY(database_->isValid());
    database_->addMessage(
        {.text = "Your Acme code is 482913", .date = ChatDatabaseFixture::databaseTime(now.addSecs(-600))});
    writer_ = std::make_unique<ChatDatabaseWriter>(database_->path());
    QVERIFY(writer_->isValid());
    QVERIFY2(notifications_.start(), qPrintable(notifications_.lastError()));

    AppDelegate& delegate = pinletApp().appDelegate();
    delegate.appStateManager()->updatePermissionsStatus();
    QTRY_VERIFY_WITH_TIMEOUT(delegate.appStateManager()->hasAllRequiredPermissions(), waitLimit);
    delegate.browserManager()->setPort(0);
    delegate.applicationDidFinishLaunching();
    QTRY_COMPARE_WITH_TIMEOUT(delegate.messageManager()->messages().size(), size_t(1), waitLimit);

    // The tray starts after Pinlet, as a desktop's bar may.
    QVERIFY(!item().isInTray());
    QFile config(scratch_.filePath("waybar.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(R"({"layer": "top", "position": "top", "height": 28, "modules-right": ["tray"],
                     "tray": {"icon-size": 20, "spacing": 6}})");
    config.close();
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch_.path());
    waybar_.setProcessEnvironment(environment);
    waybar_.setProcessChannelMode(QProcess::MergedChannels);
    waybar_.setStandardOutputFile(TestLogs::path(QStringLiteral("waybar.log")));
    waybar_.start(QStringLiteral("waybar"), {QStringLiteral("-c"), config.fileName()});
    QVERIFY(waybar_.waitForStarted(waitLimit));

    QTRY_VERIFY_WITH_TIMEOUT(item().isInTray(), waitLimit);
    QTRY_COMPARE_WITH_TIMEOUT(trayItems().size(), 1, waitLimit);
    // waybar lists an item as "<bus name>/<object path>".
    itemService_ = trayItems().front().section('/', 0, 0);
    QVERIFY(!itemService_.isEmpty());

    QVERIFY(pointer_.start());
}

void WaylandTest::cleanupTestCase() {
    waybar_.terminate();
    waybar_.waitForFinished(waitLimit);
}

void WaylandTest::init() {
    item().hidePanel();
}

void WaylandTest::activateItem() {
    QDBusMessage activate = QDBusMessage::createMethodCall(
        itemService_, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
        QStringLiteral("Activate"));
    activate << 1260 << 14;
    // Not waited for: the item answers from this very thread.
    QDBusConnection::sessionBus().asyncCall(activate);
}

bool WaylandTest::openPanel() {
    for (int attempt = 0; attempt < 10; ++attempt) {
        activateItem();
        if (QTest::qWaitFor([] { return item().isPanelVisible(); }, 3000))
            return true;
    }
    return false;
}

QWidget* WaylandTest::openSettings() {
    pinletApp().showSettings();
    QWidget* settings = pinletApp().settingsWindow();
    if (!settings || !QTest::qWaitFor([] { return sway->focusedTitle() == settingsTitle(); }, waitLimit))
        return nullptr;
    return settings;
}

QRect WaylandTest::panelOnScreen() const {
    const QList<QRect> shown = sway->windows(QStringLiteral("Pinlet"));
    return shown.size() == 1 ? shown.front() : QRect();
}

void WaylandTest::notificationCopiesTheCodeWithoutAClickInPinlet() {
    const LogProbe logs;
    // Each code is pasted while it is the selection, and was never written to a file.
    auto activateNotificationFor = [&](const QString& text, const QString& code) {
        const qsizetype before = notifications_.notifications().size();
        QVERIFY(!writer_->addMessage({.text = text.arg(code)}).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(notifications_.notifications().size(), before + 1, waitLimit);
        const RecordedNotification posted = notifications_.notifications().back();
        QCOMPARE(posted.body, code);
        copiedCodes << code.toLatin1();
        QVERIFY(notifications_.invokeAction(posted.id, QStringLiteral("default")));
        QTRY_COMPARE_WITH_TIMEOUT(pasted(), code, waitLimit);
        const QStringList files = filesHoldingCode(code.toLatin1());
        QVERIFY2(files.isEmpty(), qPrintable(files.join(QStringLiteral(", "))));
    };
    const QString first = QString::fromLatin1(randomCode());
    const QString second = QString::fromLatin1(randomCode());
    const QString third = QString::fromLatin1(randomCode());

    // Before any click in Pinlet.
    activateNotificationFor(QStringLiteral("Your Initech verification code is %1"), first);

    // After another application copied something.
    copyElsewhere(QStringLiteral("something else"));
    QTRY_COMPARE_WITH_TIMEOUT(pasted(), QStringLiteral("something else"), waitLimit);
    activateNotificationFor(QStringLiteral("Use %1 to sign in to Globex"), second);

    // After a click in Pinlet: a code picked in the panel, then a notification again.
    copyElsewhere(QStringLiteral("something else"));
    QTRY_COMPARE_WITH_TIMEOUT(pasted(), QStringLiteral("something else"), waitLimit);
    QVERIFY(openPanel());
    QTRY_VERIFY_WITH_TIMEOUT(!panelOnScreen().isEmpty(), waitLimit);
    auto* menu = qobject_cast<AppMenu*>(item().panel()->content());
    QVERIFY(menu);
    QTRY_VERIFY_WITH_TIMEOUT(!menu->codesView()->rows().isEmpty(), waitLimit);
    MenuItemButtonStyle* top = menu->codesView()->rows().front();
    QVERIFY(pointer_.moveTo(panelOnScreen().topLeft() + top->mapTo(item().panel(), top->rect().center())));
    QTRY_VERIFY_WITH_TIMEOUT(top->isHovering(), waitLimit);
    QVERIFY(pointer_.click());
    QTRY_COMPARE_WITH_TIMEOUT(pasted(), second, waitLimit);
    QTRY_VERIFY_WITH_TIMEOUT(!item().isPanelVisible(), waitLimit);
    activateNotificationFor(QStringLiteral("Your Hooli code: %1"), third);

    QCOMPARE(logs.count("clipboard.setTextWithoutUserInput.success, via=wlr-data-control"), 3);
    QVERIFY(logs.lines(QStringLiteral("clipboard.setTextWithoutUserInput.error")).isEmpty());
}

void WaylandTest::panelOpensTheSameWayEveryTime() {
    QVERIFY(openPanel());
    QTRY_VERIFY_WITH_TIMEOUT(!panelOnScreen().isEmpty(), waitLimit);
    const QRect first = panelOnScreen();
    QVERIFY(!item().panel()->windowHandle()->transientParent());
    QVERIFY(screenshotShowing(QStringLiteral("wayland-panel.png"), first));
    item().hidePanel();
    QTRY_VERIFY_WITH_TIMEOUT(panelOnScreen().isEmpty(), waitLimit);

    // After a click in another window of ours, the panel still opens as a window of its own, where
    // it opened before.
    QWidget* settings = openSettings();
    QVERIFY(settings);
    const QList<QRect> settingsShown = sway->windows(settingsTitle());
    QCOMPARE(settingsShown.size(), 1);
    QVERIFY(screenshotShowing(QStringLiteral("wayland-settings.png"), settingsShown.front()));
    QVERIFY(pointer_.clickInto(settings, settingsShown.front().center() + QPoint(0, 120)));
    QVERIFY(openPanel());
    QTRY_COMPARE_WITH_TIMEOUT(panelOnScreen(), first, waitLimit);
    QVERIFY(!item().panel()->windowHandle()->transientParent());
    settings->close();
}

void WaylandTest::panelClosesWhenAnotherWindowTakesTheFocus() {
    QWidget* settings = openSettings();
    QVERIFY(settings);
    QVERIFY(openPanel());
    QTRY_COMPARE_WITH_TIMEOUT(sway->focusedTitle(), QStringLiteral("Pinlet"), waitLimit);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), item().panel()->windowHandle(), 10000);

    QVERIFY(sway->command(QStringLiteral("[title=\"^General\"] focus")));
    QTRY_VERIFY_WITH_TIMEOUT(!item().isPanelVisible(), waitLimit);
    QTRY_VERIFY_WITH_TIMEOUT(panelOnScreen().isEmpty(), waitLimit);
    settings->close();
}

void WaylandTest::panelFollowsWhatTheCompositorShows() {
    QWidget* settings = openSettings();
    QVERIFY(settings);
    const QList<QRect> settingsShown = sway->windows(settingsTitle());
    QCOMPARE(settingsShown.size(), 1);
    QVERIFY(pointer_.clickInto(settings, settingsShown.front().center() + QPoint(0, 120)));
    QVERIFY(openPanel());

    // The compositor closes the settings window while the panel is open.
    QVERIFY(sway->command(QStringLiteral("[title=\"^General\"] kill")));
    QTRY_VERIFY_WITH_TIMEOUT(!pinletApp().settingsWindow(), waitLimit);
    QTRY_VERIFY_WITH_TIMEOUT(sway->windows(settingsTitle()).isEmpty(), waitLimit);
    const bool shown = !panelOnScreen().isEmpty();
    QCOMPARE(item().isPanelVisible(), shown);

    // The next click in the tray does what the user sees calls for.
    activateItem();
    QTRY_COMPARE_WITH_TIMEOUT(panelOnScreen().isEmpty(), shown, waitLimit);
    QCOMPARE(item().isPanelVisible(), !shown);
}

void WaylandTest::windowComesToTheUser_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("away");
    // sway as it comes: an activation that a client asks for only marks the window urgent.
    for (const char* row : {"Settings...", "Start onboarding"}) {
        for (const char* away : {"behind another window", "on another workspace", "in the scratchpad"})
            QTest::addRow("%s, %s", row, away) << QString::fromLatin1(row) << QString::fromLatin1(away);
    }
}

void WaylandTest::windowComesToTheUser() {
    QFETCH(QString, row);
    QFETCH(QString, away);
    // On the first workspace, with Pinlet told where the focus went.
    QVERIFY(sway->command(QStringLiteral("workspace 1")));
    QTRY_VERIFY_WITH_TIMEOUT(sway->focusedWorkspace() == QLatin1String("1") &&
                                 sway->focusedTitle() == shownTitle(QGuiApplication::focusWindow()),
                             waitLimit);
    QWidget* window = panelRowWindow(pinletApp(), row, database_->path());
    QVERIFY(window);
    const QString title = shownTitle(window->windowTitle());
    const auto withTheUser = [&](const QString& workspace) {
        return sway->focusedWorkspace() == workspace && sway->focusedTitle() == title &&
               sway->windows(title).size() == 1 && window->isActiveWindow();
    };
    QTRY_VERIFY_WITH_TIMEOUT(withTheUser(QStringLiteral("1")), waitLimit);

    // Another application's window, for the user to work in.
    QWidget elsewhere;
    elsewhere.setWindowTitle(QStringLiteral("Elsewhere"));
    QString workspace = QStringLiteral("1");
    if (away == QLatin1String("behind another window")) {
        elsewhere.show();
        QTRY_COMPARE_WITH_TIMEOUT(sway->focusedTitle(), shownTitle(QStringLiteral("Elsewhere")), waitLimit);
    } else if (away == QLatin1String("on another workspace")) {
        workspace = QStringLiteral("2");
        QVERIFY(sway->command(QStringLiteral("workspace 2")));
    } else {
        QVERIFY(sway->command(QStringLiteral("[title=\"^%1$\"] move scratchpad").arg(title)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!withTheUser(workspace), waitLimit);

    QVERIFY(openPanel());
    QTRY_VERIFY_WITH_TIMEOUT(!panelOnScreen().isEmpty(), waitLimit);
    QTRY_COMPARE_WITH_TIMEOUT(sway->focusedTitle(), QStringLiteral("Pinlet"), waitLimit);
    auto* menu = qobject_cast<AppMenu*>(item().panel()->content());
    QVERIFY(menu);
    MenuItemButtonStyle* button =
        row == QLatin1String("Settings...") ? menu->settingsRow() : menu->onboardingRow();
    QTRY_VERIFY_WITH_TIMEOUT(button->isVisible(), waitLimit);
    QVERIFY(
        pointer_.moveTo(panelOnScreen().topLeft() + button->mapTo(item().panel(), button->rect().center())));
    QTRY_VERIFY_WITH_TIMEOUT(button->isHovering(), waitLimit);
    QVERIFY(pointer_.click());

    QTRY_VERIFY_WITH_TIMEOUT(!item().isPanelVisible(), waitLimit);
    QTRY_VERIFY_WITH_TIMEOUT(panelOnScreen().isEmpty(), waitLimit);
    // The window comes to the workspace the user is on; the user stays there.
    QTRY_VERIFY_WITH_TIMEOUT(withTheUser(workspace), waitLimit);
}

void WaylandTest::needsSetupPopoverLeavesItsRowClear_data() {
    QTest::addColumn<QString>("window");
    QTest::newRow("onboarding window") << QStringLiteral("onboarding");
    // Little room below the last row, and none below the window: a popover placed by the
    // screen's room would be moved back over the row by the compositor.
    QTest::newRow("Permissions tab at the bottom of the screen") << QStringLiteral("settings");
}

void WaylandTest::needsSetupPopoverLeavesItsRowClear() {
    QFETCH(QString, window);
    // The steps with none of them done but notifications.
    QWidget* shownWindow = panelRowWindow(pinletApp(), QStringLiteral("Start onboarding"), database_->path());
    QVERIFY(shownWindow);
    if (window == QLatin1String("settings")) {
        pinletApp().showSettings();
        auto* settings = qobject_cast<SettingsView*>(pinletApp().settingsWindow());
        QVERIFY(settings);
        settings->setSelectedTab(SettingsTab::permissions);
        shownWindow = settings;
    }
    // Shown, with the focus, as both sway and Pinlet see it.
    const QString title = shownTitle(shownWindow->windowTitle());
    QVERIFY(QTest::qWaitForWindowExposed(shownWindow, waitLimit));
    QTRY_VERIFY_WITH_TIMEOUT(shownWindow->isActiveWindow() && sway->focusedTitle() == title, waitLimit);
    QTRY_COMPARE_WITH_TIMEOUT(sway->windows(title).size(), 1, waitLimit);
    if (window == QLatin1String("settings")) {
        // Once the window has the height of its new tab.
        QTRY_COMPARE_WITH_TIMEOUT(sway->windows(title).front().height(), shownWindow->height(), waitLimit);
        const QRect before = sway->windows(title).front();
        const int top = HeadlessSway::height - before.height();
        QVERIFY(sway->command(QStringLiteral("[title=\"^%1$\"] move absolute position %2 %3")
                                  .arg(title)
                                  .arg(before.x())
                                  .arg(top)));
        QTRY_COMPARE_WITH_TIMEOUT(sway->windows(title).front().top(), top, waitLimit);
    }
    const QRect shown = sway->windows(title).front();

    const QList<OnboardingTask*> steps = shownWindow->findChildren<OnboardingTask*>();
    QCOMPARE(steps.size(), 3);
    int opened = 0;
    for (OnboardingTask* step : steps) {
        QToolButton* warning = step->statusIcon()->warningButton();
        if (!warning)
            continue;
        // Clicked by the user, as a popup on Wayland needs.
        QVERIFY(pointer_.clickInto(shownWindow,
                                   shown.topLeft() + warning->mapTo(shownWindow, warning->rect().center())));
        QTRY_VERIFY_WITH_TIMEOUT(step->statusIcon()->isPopoverPresented(), waitLimit);
        Popover* popover = step->statusIcon()->popover();
        QVERIFY(QTest::qWaitForWindowExposed(popover, waitLimit));
        ++opened;

        // Where the compositor put it, in the coordinates of the window it belongs to.
        const QRect placed(shownWindow->mapFromGlobal(popover->geometry().topLeft()), popover->size());
        QWidget* row = step->itemLayout();
        const QRect rowArea(row->mapTo(shownWindow, QPoint(0, 0)), row->size());
        QVERIFY2(!placed.intersects(rowArea),
                 qPrintable(QStringLiteral("popover at (%1, %2) %3x%4 covers the row at (%5, %6) %7x%8")
                                .arg(placed.x())
                                .arg(placed.y())
                                .arg(placed.width())
                                .arg(placed.height())
                                .arg(rowArea.x())
                                .arg(rowArea.y())
                                .arg(rowArea.width())
                                .arg(rowArea.height())));
        // And on screen, where the user reads it.
        const QRect output(0, 0, HeadlessSway::width, HeadlessSway::height);
        QVERIFY2(output.contains(placed.translated(shown.topLeft())),
                 qPrintable(QStringLiteral("popover at (%1, %2) on screen")
                                .arg(placed.x() + shown.x())
                                .arg(placed.y() + shown.y())));
        QVERIFY(sway->screenshot(outputDirectory() + QStringLiteral("/wayland-popover-%1.png").arg(window)));
        popover->close();
        QTRY_VERIFY_WITH_TIMEOUT(!step->statusIcon()->isPopoverPresented(), waitLimit);
    }
    QCOMPARE(opened, 2);
}

int main(int argc, char* argv[]) {
    testStart = QDateTime::currentDateTime().addSecs(-1);
    PrivateSessionBus bus;
    if (!bus.startOrReport())
        return 1;
    HeadlessSway compositor;
    if (compositor.start(true, &swayError))
        sway = &compositor;
    ::setenv("QT_QPA_PLATFORM", sway ? "wayland" : "offscreen", 1);
    TemporaryHome home;
    int result = 0;
    {
        PinletApp app(argc, argv);
        WaylandTest test;
        result = QTest::qExec(&test, argc, argv);
    }
    // Pinlet has quit; the compositor ends as at a logout.
    compositor.stop();
    for (const QByteArray& code : std::as_const(copiedCodes)) {
        const QStringList files = filesHoldingCode(code);
        if (!files.isEmpty()) {
            std::fprintf(stderr, "FAIL!  : a copied code is left in %s\n", qPrintable(files.join(", ")));
            result = 1;
        }
    }
    return result;
}

#include "tst_wayland.moc"
