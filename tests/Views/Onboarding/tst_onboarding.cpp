/*
 * Tests the onboarding widgets: the item row, the status icon with its popover, the three-step
 * task list, and the view and window that AppStateManager opens and closes. Each case gets a
 * temporary home and a temporary applications root set on BrowserExtensionOnboardingTask; cleanup
 * puts the root back and stops the notification server if a case started it. Permission states are
 * arranged in the file system and on the bus: a file at the database path for disk access, the
 * test notification server for notifications, and install and extension folders for the extension.
 * Cases wait until the manager reports its permissions known before building views, and addresses
 * the app opens are recorded by UrlRecorder.
 */
#include "Messages/DatabaseLocation.h"
#include "PrivateBusTestMain.h"
#include "Services/AppStateManager.h"
#include "TemporaryHome.h"
#include "TestNotificationServer.h"
#include "UrlRecorder.h"
#include "Views/Common/GroupedForm.h"
#include "Views/Common/Popover.h"
#include "Views/Onboarding/BrowserExtensionOnboardingTask.h"
#include "Views/Onboarding/DiskAccessOnboardingTask.h"
#include "Views/Onboarding/NotificationsOnboardingTask.h"
#include "Views/Onboarding/OnboardingItemLayout.h"
#include "Views/Onboarding/OnboardingItemStatusIcon.h"
#include "Views/Onboarding/OnboardingPopoverContent.h"
#include "Views/Onboarding/OnboardingTaskList.h"
#include "Views/Onboarding/OnboardingView.h"
#include "pinlet/BuildConfig.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace pinlet;

namespace {

// No notification service runs unless a case starts one, and the check at launch waits for it.
// Each case lets that check answer before it looks at the steps.
constexpr std::chrono::milliseconds noServiceWait{200};
// For what another process does: the desktop's opener recording an address.
constexpr int waitLimit = 30'000;

// mkpath creates every missing parent and also succeeds when the folder already exists.
bool makePath(const QString& path) {
    return QDir().mkpath(path);
}

// The folder name the extension check looks for below a browser's Extensions folder, as these
// cases create it.
const QString extensionId = QStringLiteral("ncgckpgimoclakgkmdfoopgibdocgjge");

// The order is disk access, notifications, extension; row indices in the popover cases and the
// order of the expected button texts depend on it.
QList<OnboardingTask*> steps(const OnboardingTaskList& list) {
    return {list.diskAccessTask(), list.notificationsTask(), list.browserExtensionTask()};
}

} // namespace

class OnboardingTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void itemLayoutWithoutInfoIconNeverBuildsItsPopover();
    void itemLayoutInfoButtonOpensPopoverBelowIt();
    void popoverIsHeldToItsMaximumWidth();
    void statusIconCompleteIsAPlainCheck();
    void statusIconWarningOpensItsPopoverEvenWithoutContent();
    void statusIconPopoverLeavesItsRowReadable_data();
    void statusIconPopoverLeavesItsRowReadable();

    void nothingDoneShowsThreeWarningsAndButtons();
    void nothingDonePopoversRepeatTheDescription_data();
    void nothingDonePopoversRepeatTheDescription();
    void allDoneShowsThreeChecksAndNoButtons();
    void detectsTheExtension_data();
    void detectsTheExtension();
    void stepsRedrawWhenTheManagerAnnouncesAChange();
    void buttonsCallTheManager();
    void allowButtonReturnsAtOnceAndTheStepFollowsTheAnswer();
    void headerShowsTheVersionOnlyWhenThereIsOne();
    void controlReturnCompletesTheOnboarding();

private:
    // An empty file at the database path is enough for the disk step to turn complete, as the
    // redraw case shows.
    void grantDiskAccess() { QVERIFY(test::touch(home_->databasePath())); }
    // Creates both halves the check needs: the browser's install folder under the applications
    // root and the extension's folder in its default profile under the config path.
    void installChromeWithExtension() {
        QVERIFY(makePath(applications_->path() + "/opt/google/chrome"));
        QVERIFY(makePath(home_->configPath() + "/google-chrome/Default/Extensions/" + extensionId));
    }

    std::unique_ptr<test::TemporaryHome> home_;
    std::unique_ptr<QTemporaryDir> applications_;
    test::TestNotificationServer notificationServer_;
    test::UrlRecorder urls_;
};

// The applications root is static state, so it is set here for every case and reset to "/" in
// cleanup.
void OnboardingTest::init() {
    home_ = std::make_unique<test::TemporaryHome>();
    applications_ = std::make_unique<QTemporaryDir>();
    BrowserExtensionOnboardingTask::setApplicationsRoot(applications_->path());
    urls_.clear();
}

void OnboardingTest::cleanup() {
    // Only some cases start the server, so it is stopped only when it is running.
    if (notificationServer_.isRunning())
        QVERIFY(notificationServer_.stop());
    BrowserExtensionOnboardingTask::setApplicationsRoot("/");
    applications_.reset();
    home_.reset();
}

// Without the info icon there is no info button, and the popover factory is never called.
void OnboardingTest::itemLayoutWithoutInfoIconNeverBuildsItsPopover() {
    int built = 0;
    OnboardingItemLayout row(
        "Title", new QPushButton("Act"), "Description",
        [&built] {
            ++built;
            return new QLabel("info");
        },
        false, new QLabel("icon"));
    row.resize(500, 60);
    row.show();
    QVERIFY(!row.infoButton());
    QCOMPARE(row.title(), QStringLiteral("Title"));
    QCOMPARE(row.description(), QStringLiteral("Description"));
    QCOMPARE(row.titleLabel()->font().weight(), QFont::Medium);
    // The status content leads, the action trails.
    QVERIFY(row.content()->geometry().right() < row.titleLabel()->geometry().left());
    QVERIFY(row.actionView()->geometry().left() > row.descriptionLabel()->geometry().right());
    QCOMPARE(built, 0);
}

void OnboardingTest::itemLayoutInfoButtonOpensPopoverBelowIt() {
    int built = 0;
    OnboardingItemLayout row(
        "Title", nullptr, "Description",
        [&built] {
            ++built;
            return new QLabel("More about this step");
        },
        true, new QLabel("icon"));
    row.resize(500, 60);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QToolButton* info = row.infoButton();
    QVERIFY(info);
    // QRect::right() is left + width - 1, so subtracting one more gives the gap in pixels: 6
    // between the title and the info button.
    QCOMPARE(info->geometry().left() - row.titleLabel()->geometry().right() - 1, 6);
    // The popover is built lazily: not at construction, once on the first click, and the second
    // click closes it.
    QCOMPARE(built, 0);

    QTest::mouseClick(info, Qt::LeftButton);
    QVERIFY(row.isInstructionsPopoverPresented());
    QCOMPARE(built, 1);
    Popover* popover = row.instructionsPopover();
    // The popover's top is at or below the bottom edge of the info button in global coordinates.
    QVERIFY(popover->geometry().top() > info->mapToGlobal(QPoint(0, info->height())).y() - 1);
    QCOMPARE(qobject_cast<QLabel*>(popover->content())->text(), QStringLiteral("More about this step"));

    QTest::mouseClick(info, Qt::LeftButton);
    QTRY_VERIFY(!row.isInstructionsPopoverPresented());
}

void OnboardingTest::popoverIsHeldToItsMaximumWidth() {
    // Twelve repetitions are far too wide for one line, so the text must wrap inside the capped
    // width.
    auto* text = new QLabel(QString("A long explanation that goes on and on. ").repeated(12));
    text->setWordWrap(true);
    QWidget anchor;
    anchor.resize(40, 20);
    anchor.show();
    auto* popover = new Popover(new OnboardingPopoverContent("Needs Setup", text), &anchor);
    popover->present(Popover::Edge::bottom);
    QVERIFY(popover->isVisible());
    QVERIFY(popover->width() <= Popover::maximumWidth);
    QVERIFY(text->height() > text->fontMetrics().lineSpacing() * 2);
    // The text sits at least the popover's padding in from its left edge.
    QVERIFY(text->mapTo(popover, QPoint(0, 0)).x() >= Popover::padding);
    popover->close();
}

// A complete icon shows a check-mark pixmap and no warning button, so the popover factory is never
// called.
void OnboardingTest::statusIconCompleteIsAPlainCheck() {
    int built = 0;
    OnboardingItemStatusIcon icon(OnboardingItemStatusIcon::Value::complete, [&built] {
        ++built;
        return new QLabel("never");
    });
    icon.show();
    QVERIFY(icon.checkMark());
    QVERIFY(!icon.checkMark()->pixmap().isNull());
    QVERIFY(!icon.warningButton());
    QCOMPARE(built, 0);

    // The state swaps the symbol in place.
    icon.setState(OnboardingItemStatusIcon::Value::warning);
    QVERIFY(icon.warningButton());
    QVERIFY(!icon.checkMark());
    // Once in the warning state the layout keeps 6 pixels on the right.
    QCOMPARE(icon.layout()->contentsMargins(), QMargins(0, 0, 6, 0));
}

// The factory returns null, yet the popover still opens; with no content it is just twice the
// padding in each direction.
void OnboardingTest::statusIconWarningOpensItsPopoverEvenWithoutContent() {
    OnboardingItemStatusIcon icon(OnboardingItemStatusIcon::Value::warning, [] { return nullptr; });
    icon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&icon));
    QSignalSpy presented(&icon, &OnboardingItemStatusIcon::popoverPresentedChanged);
    QTest::mouseClick(icon.warningButton(), Qt::LeftButton);
    QVERIFY(icon.isPopoverPresented());
    QVERIFY(!icon.popover()->content());
    QCOMPARE(icon.popover()->size(), QSize(2 * Popover::padding, 2 * Popover::padding));
    // Becoming complete takes the warning button and its popover away.
    icon.setState(OnboardingItemStatusIcon::Value::complete);
    QVERIFY(!icon.isPopoverPresented());
    // Two changes: presented on the click, then not presented when the state turns complete.
    QCOMPARE(presented.count(), 2);
    QCOMPARE(presented.last().first().toBool(), false);
}

// With no database file, no notification server and no browser folders, every step shows a warning
// and its action button.
void OnboardingTest::nothingDoneShowsThreeWarningsAndButtons() {
    AppStateManager manager(AppStateManager::permissionCheckInterval, noServiceWait);
    QTRY_VERIFY_WITH_TIMEOUT(manager.permissionsKnown(), 20000);
    OnboardingView view(&manager, QStringLiteral("1.0.0"));
    view.resize(800, 650);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const auto all = steps(*view.taskList());
    QStringList buttons;
    for (OnboardingTask* step : all) {
        QCOMPARE(step->statusIcon()->state(), OnboardingItemStatusIcon::Value::warning);
        QVERIFY(step->actionButton());
        QVERIFY(step->actionButton()->isVisible());
        buttons << step->actionButton()->text();
    }
    QCOMPARE(buttons, (QStringList{"Grant full disk access", "Allow", "Install"}));
    QCOMPARE(all[0]->title(), QStringLiteral("Disk access to your library folder"));
    QCOMPARE(all[1]->title(), QStringLiteral("Allow Pinlet to show notifications"));
    QCOMPARE(all[2]->title(), QStringLiteral("Install browser extension in Chrome, Arc, Edge or Brave"));
    QCOMPARE(view.taskList()->form()->sectionCount(), 3);
    QVERIFY(view.startButton()->isVisible());
    QVERIFY(view.grab().save(test::outputDirectory() + "/onboarding-nothing-done.png"));
}

// The row is 340 wide at the given left edge; at 0 it touches the screen's left edge, leaving no
// room before it.
void OnboardingTest::statusIconPopoverLeavesItsRowReadable_data() {
    QTest::addColumn<int>("rowLeft");
    QTest::addColumn<bool>("beside");
    // Room on the leading side: the popover hangs there, level with the icon.
    QTest::newRow("room before the row") << 450 << true;
    // None, and the trailing side is the row's own title: the popover hangs below the row.
    QTest::newRow("row at the screen's edge") << 0 << false;
}

void OnboardingTest::statusIconPopoverLeavesItsRowReadable() {
    QFETCH(int, rowLeft);
    QFETCH(bool, beside);
    auto* icon = new OnboardingItemStatusIcon(OnboardingItemStatusIcon::Value::warning, [] {
        return new OnboardingPopoverContent("Needs Setup", new QLabel("Pinlet requires disk access"));
    });
    OnboardingItemLayout row("Disk access to your library folder", nullptr, "Pinlet requires disk access",
                             nullptr, false, icon);
    row.setGeometry(rowLeft, 100, 340, 40);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    QTest::mouseClick(icon->warningButton(), Qt::LeftButton);
    Popover* popover = icon->popover();
    QVERIFY(popover);
    const QRect placed = popover->geometry();
    const QRect rowArea(row.mapToGlobal(QPoint(0, 0)), row.size());
    const QRect anchor(icon->warningButton()->mapToGlobal(QPoint(0, 0)), icon->warningButton()->size());
    // In both rows the popover must not cover any part of the row; beside, it ends left of the
    // icon and its centre is within one pixel of the icon's.
    QVERIFY(!placed.intersects(rowArea));
    if (beside) {
        QVERIFY(placed.right() < anchor.left());
        QVERIFY(qAbs(placed.center().y() - anchor.center().y()) <= 1);
    } else {
        QVERIFY(placed.top() > rowArea.bottom());
    }
    popover->close();
}

void OnboardingTest::nothingDonePopoversRepeatTheDescription_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("description");
    QTest::newRow("disk access")
        << 0 << "Pinlet requires disk access to your library folder to search for new 2fa codes";
    QTest::newRow("notifications") << 1 << "Pinlet requires permissions to show notifications on your Mac.";
    QTest::newRow("browser extension")
        << 2 << "Pinlet uses a browser extension to provide the autocomplete experience";
}

// Each step's popover repeats that step's description; at the popover's width each description
// takes exactly two lines.
void OnboardingTest::nothingDonePopoversRepeatTheDescription() {
    QFETCH(int, step);
    QFETCH(QString, description);
    AppStateManager manager(AppStateManager::permissionCheckInterval, noServiceWait);
    QTRY_VERIFY_WITH_TIMEOUT(manager.permissionsKnown(), 20000);
    OnboardingTaskList list(&manager);
    list.resize(700, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    OnboardingTask* task = steps(list)[step];
    QCOMPARE(task->description(), description);
    QCOMPARE(task->itemLayout()->description(), description);

    QTest::mouseClick(task->statusIcon()->warningButton(), Qt::LeftButton);
    Popover* popover = task->statusIcon()->popover();
    QVERIFY(popover);
    auto* content = qobject_cast<OnboardingPopoverContent*>(popover->content());
    QVERIFY(content);
    QCOMPARE(content->title(), QStringLiteral("Needs Setup"));
    auto* text = qobject_cast<QLabel*>(content->content());
    QCOMPARE(text->text(), description);
    QCOMPARE(text->height(), 2 * text->fontMetrics().lineSpacing());
    QVERIFY(popover->width() <= Popover::maximumWidth);
    if (step == 0)
        QVERIFY(popover->grab().save(test::outputDirectory() + "/onboarding-popover.png"));
    popover->close();
}

// Every permission is arranged before the manager starts, so its first check already reports all
// of them.
void OnboardingTest::allDoneShowsThreeChecksAndNoButtons() {
    grantDiskAccess();
    QVERIFY(notificationServer_.start());
    installChromeWithExtension();
    AppStateManager manager(AppStateManager::permissionCheckInterval, noServiceWait);
    QTRY_VERIFY_WITH_TIMEOUT(manager.permissionsKnown(), 20000);
    QVERIFY(manager.hasAllRequiredPermissions());
    // startOnboarding builds the window's content through this factory; the view is then found as
    // a child of that window.
    manager.setOnboardingContentFactory(
        [](AppStateManager* m) { return new OnboardingView(m, QStringLiteral("1.0.0")); });
    manager.startOnboarding();
    QWidget* window = manager.onboardingWindow();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto* view = window->findChild<OnboardingView*>();
    QVERIFY(view);
    for (OnboardingTask* step : steps(*view->taskList())) {
        QCOMPARE(step->statusIcon()->state(), OnboardingItemStatusIcon::Value::complete);
        QVERIFY(!step->actionButton());
        QVERIFY(!step->itemLayout()->actionView());
    }
    QVERIFY(view->startButton()->isVisible());
    QVERIFY(window->grab().save(test::outputDirectory() + "/onboarding-all-done.png"));

    // The start button ends the onboarding and the manager drops its window.
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    QVERIFY(!manager.isOnboardingRunning());
    QVERIFY(!manager.onboardingWindow());
}

void OnboardingTest::detectsTheExtension_data() {
    // Where the browser is installed, below the applications root, and where the extension's
    // folder is, below the home folder (whose ".config" is the XDG config home); empty: nothing.
    QTest::addColumn<QString>("installFolder");
    QTest::addColumn<QString>("extensionsFolder");
    QTest::addColumn<bool>("asFile");
    QTest::addColumn<bool>("expected");
    // Detection needs the install folder and the extension folder of the same browser's default
    // profile. A folder in another profile, or one belonging to a different browser, gives false,
    // and a file in place of the extension folder is accepted.
    const QString chrome = ".config/google-chrome/Default/Extensions";
    const QString brave = ".config/BraveSoftware/Brave-Browser/Default/Extensions";
    const QString edge = ".config/microsoft-edge/Default/Extensions";
    QTest::newRow("Google Chrome installed") << "opt/google/chrome" << chrome << false << true;
    QTest::newRow("Google Chrome not installed") << "" << chrome << false << false;
    // Debian's own Chromium package counts as Chrome.
    const QString chromium = ".config/chromium/Default/Extensions";
    QTest::newRow("Debian's Chromium installed") << "usr/bin/chromium" << chromium << false << true;
    QTest::newRow("Debian's Chromium not installed") << "" << chromium << false << false;
    QTest::newRow("Chromium, another profile") << "usr/bin/chromium"
                                               << ".config/chromium/Profile 1/Extensions" << false << false;
    QTest::newRow("Chromium, Chrome's folder") << "usr/bin/chromium" << chrome << false << false;
    QTest::newRow("Brave installed") << "opt/brave.com/brave" << brave << false << true;
    QTest::newRow("Brave not installed") << "" << brave << false << false;
    QTest::newRow("Microsoft Edge installed") << "opt/microsoft/msedge" << edge << false << true;
    QTest::newRow("Microsoft Edge not installed") << "" << edge << false << false;
    // Arc has no Linux build: wherever its folders are, it is never detected.
    QTest::newRow("Arc, never detected") << "opt/arc"
                                         << ".config/Arc/User Data/Default/Extensions" << false << false;
    QTest::newRow("a file is enough") << "opt/google/chrome" << chrome << true << true;
    QTest::newRow("another profile") << "opt/google/chrome"
                                     << ".config/google-chrome/Profile 1/Extensions" << false << false;
    QTest::newRow("another browser's folder") << "opt/google/chrome" << brave << false << false;
    QTest::newRow("macOS locations") << "Applications/Google Chrome.app"
                                     << "Library/Application Support/Google/Chrome/Default/Extensions"
                                     << false << false;
    QTest::newRow("no browser at all") << ""
                                       << "" << false << false;
}

// The static check is compared first; then a task built on a manager must agree: complete with no
// button, or warning with a button.
void OnboardingTest::detectsTheExtension() {
    QFETCH(QString, installFolder);
    QFETCH(QString, extensionsFolder);
    QFETCH(bool, asFile);
    QFETCH(bool, expected);
    if (!installFolder.isEmpty())
        QVERIFY(makePath(applications_->path() + "/" + installFolder));
    if (!extensionsFolder.isEmpty()) {
        const QString path = home_->path() + "/" + extensionsFolder + "/" + extensionId;
        QVERIFY(asFile ? test::touch(path) : makePath(path));
    }
    QCOMPARE(BrowserExtensionOnboardingTask::isExtensionInstalled(), expected);

    AppStateManager manager(AppStateManager::permissionCheckInterval, noServiceWait);
    QTRY_VERIFY_WITH_TIMEOUT(manager.permissionsKnown(), 20000);
    BrowserExtensionOnboardingTask step(&manager);
    QCOMPARE(step.statusIcon()->state(),
             expected ? OnboardingItemStatusIcon::Value::complete : OnboardingItemStatusIcon::Value::warning);
    QCOMPARE(step.actionButton() != nullptr, !expected);
}

void OnboardingTest::stepsRedrawWhenTheManagerAnnouncesAChange() {
    AppStateManager manager(AppStateManager::permissionCheckInterval, noServiceWait);
    QTRY_VERIFY_WITH_TIMEOUT(manager.permissionsKnown(), 20000);
    OnboardingTaskList list(&manager);
    list.show();
    QCOMPARE(list.diskAccessTask()->statusIcon()->state(), OnboardingItemStatusIcon::Value::warning);
    QCOMPARE(list.browserExtensionTask()->statusIcon()->state(), OnboardingItemStatusIcon::Value::warning);

    // Nothing is cached: the extension is looked for again at the next announcement, and the
    // disk step follows the manager's fresh state.
    grantDiskAccess();
    installChromeWithExtension();
    QSignalSpy redrawn(list.browserExtensionTask(), &OnboardingTask::refreshed);
    // The extension is looked for again at this re-check, so the folders made just before are
    // found.
    manager.updatePermissionsStatus();
    QVERIFY(redrawn.wait(10000));
    QCOMPARE(list.diskAccessTask()->statusIcon()->state(), OnboardingItemStatusIcon::Value::complete);
    QVERIFY(!list.diskAccessTask()->actionButton());
    QCOMPARE(list.browserExtensionTask()->statusIcon()->state(), OnboardingItemStatusIcon::Value::complete);
    QVERIFY(!list.browserExtensionTask()->actionButton());
    QCOMPARE(list.notificationsTask()->statusIcon()->state(), OnboardingItemStatusIcon::Value::warning);
    // The three assignments of one re-check are drawn once.
    QTest::qWait(0);
    QCOMPARE(redrawn.count(), 1);

    // The notification service appearing shows at the next re-check.
    QVERIFY(notificationServer_.start());
    QSignalSpy notificationsRedrawn(list.notificationsTask(), &OnboardingTask::refreshed);
    manager.updatePermissionsStatus();
    QVERIFY(notificationsRedrawn.wait(10000));
    QCOMPARE(list.notificationsTask()->statusIcon()->state(), OnboardingItemStatusIcon::Value::complete);
    QVERIFY(!list.notificationsTask()->actionButton());
}

void OnboardingTest::buttonsCallTheManager() {
    AppStateManager manager(AppStateManager::permissionCheckInterval, noServiceWait);
    QTRY_VERIFY_WITH_TIMEOUT(manager.permissionsKnown(), 20000);
    OnboardingTaskList list(&manager);
    list.show();

    // The extension button opens the store address from the build configuration.
    QTest::mouseClick(list.browserExtensionTask()->actionButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(urls_.urls(), QList<QUrl>{QUrl(QString::fromUtf8(build::extensionStoreURL))},
                              waitLimit);

    urls_.clear();
    // The disk button opens a local folder that is a leading part of the messages database path.
    QTest::mouseClick(list.diskAccessTask()->actionButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(urls_.urls().size(), 1, waitLimit);
    QVERIFY(urls_.urls().first().isLocalFile());
    QVERIFY(QString::fromStdString(messagesDatabasePath()).startsWith(urls_.urls().first().toLocalFile()));
}

// The server starts after the list is built, so the notification step is still a warning and has
// its Allow button.
void OnboardingTest::allowButtonReturnsAtOnceAndTheStepFollowsTheAnswer() {
    AppStateManager manager(AppStateManager::permissionCheckInterval, noServiceWait);
    QTRY_VERIFY_WITH_TIMEOUT(manager.permissionsKnown(), 20000);
    OnboardingTaskList list(&manager);
    list.show();
    QVERIFY(list.notificationsTask()->actionButton());
    QVERIFY(notificationServer_.start());

    QSignalSpy updated(&manager, &AppStateManager::notificationStateChanged);
    QTest::mouseClick(list.notificationsTask()->actionButton(), Qt::LeftButton);
    // The press only queues the request.
    QCOMPARE(updated.count(), 0);
    QVERIFY(updated.wait(10000));
    QVERIFY(manager.notificationState());
    QTRY_COMPARE_WITH_TIMEOUT(list.notificationsTask()->statusIcon()->state(),
                              OnboardingItemStatusIcon::Value::complete, 10000);
    QVERIFY(!list.notificationsTask()->actionButton());
}

// The version label exists only when a version is given; without one the view has exactly one
// label fewer.
void OnboardingTest::headerShowsTheVersionOnlyWhenThereIsOne() {
    AppStateManager manager(AppStateManager::permissionCheckInterval, noServiceWait);
    QTRY_VERIFY_WITH_TIMEOUT(manager.permissionsKnown(), 20000);
    OnboardingView withVersion(&manager, QStringLiteral("2.4.1"));
    QVERIFY(withVersion.versionLabel());
    QCOMPARE(withVersion.versionLabel()->text(), QStringLiteral("Version 2.4.1"));
    QCOMPARE(withVersion.titleLabel()->text(), QStringLiteral("Welcome to Pinlet"));
    QCOMPARE(withVersion.titleLabel()->font().pixelSize(), 38);
    QCOMPARE(withVersion.instructionLabel()->text(),
             QStringLiteral("To get started complete the following items:"));
    QCOMPARE(withVersion.iconLabel()->size(), QSize(128, 128));
    QVERIFY(!withVersion.iconLabel()->pixmap().isNull());

    OnboardingView withoutVersion(&manager, std::nullopt);
    QVERIFY(!withoutVersion.versionLabel());
    QCOMPARE(withoutVersion.findChildren<QLabel*>().count(), withVersion.findChildren<QLabel*>().count() - 1);
}

// Control+Return ends the onboarding synchronously: one change signal, no window, and the
// permission check stopped.
void OnboardingTest::controlReturnCompletesTheOnboarding() {
    AppStateManager manager(AppStateManager::permissionCheckInterval, noServiceWait);
    QTRY_VERIFY_WITH_TIMEOUT(manager.permissionsKnown(), 20000);
    manager.setOnboardingContentFactory([](AppStateManager* m) { return new OnboardingView(m); });
    manager.startOnboarding();
    QVERIFY(manager.isOnboardingRunning());
    QWidget* window = manager.onboardingWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QSignalSpy running(&manager, &AppStateManager::isOnboardingRunningChanged);
    QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(running.count(), 1);
    QVERIFY(!manager.isOnboardingRunning());
    QVERIFY(!manager.onboardingWindow());
    QVERIFY(!manager.isPermissionCheckRunning());
}

PINLET_TEST_MAIN_WITH_PRIVATE_BUS(OnboardingTest)
#include "tst_onboarding.moc"
