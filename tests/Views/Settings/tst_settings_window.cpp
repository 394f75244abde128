/*
 * Tests the settings window and each of its tabs against real service objects. init builds a fresh
 * environment for every case: a temporary home, a temporary applications folder used as the root
 * the browser-extension step searches, an AppStateManager whose first permission check has
 * finished, a MessageManager whose parser never finds a code, and a BrowserManager on port 0.
 * cleanup takes these down in the reverse order and points the browser-extension root back at "/".
 * For the whole run, a terminate handler counts quit requests instead of quitting, and a
 * UrlRecorder collects the addresses that the desktop is asked to open.
 */
#include "Extraction/OTPParserProtocol.h"
#include "Foundation/Logger.h"
#include "Foundation/Settings.h"
#include "Messages/MessageManager.h"
#include "Platform/Application.h"
#include "Platform/LoginItem.h"
#include "Platform/LoginItemToggle.h"
#include "PrivateBusTestMain.h"
#include "Services/AppStateManager.h"
#include "Services/BrowserManager.h"
#include "TemporaryHome.h"
#include "TestNotificationServer.h"
#include "UrlRecorder.h"
#include "Views/Common/GroupedForm.h"
#include "Views/Common/GroupedFormSection.h"
#include "Views/Common/LinkButton.h"
#include "Views/Onboarding/BrowserExtensionOnboardingTask.h"
#include "Views/Onboarding/DiskAccessOnboardingTask.h"
#include "Views/Onboarding/NotificationsOnboardingTask.h"
#include "Views/Onboarding/OnboardingTaskList.h"
#include "Views/Settings/AboutSettingsView.h"
#include "Views/Settings/GeneralSettingsView.h"
#include "Views/Settings/LogsView.h"
#include "Views/Settings/PermissionsView.h"
#include "Views/Settings/SettingsView.h"
#include "Views/Settings/StatusSettingsView.h"
#include "WebSocketTestClient.h"
#include "pinlet/BuildConfig.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <memory>

using namespace pinlet;

namespace {

// No notification service runs unless a case starts one, and the check at launch waits for it.
constexpr std::chrono::milliseconds noServiceWait{200};
// For what another process does: the desktop's opener recording an address.
constexpr int waitLimit = 30'000;

// A parser that returns nothing for every message, so no message ever yields a code during these
// cases.
class NoCodes : public OTPParserProtocol {
public:
    std::optional<ParsedOTP> parseMessage(std::string_view) override { return std::nullopt; }
};

// Reports whether the key is present in the store at all, which differs from its value: a key that
// is missing still reads as its default.
bool isStored(const BoolSetting& key) {
    return SettingsStore::open()->contains(key.name());
}

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void showsTheTabsInOrderStartingOnGeneral();
    void tabRawValues_data();
    void tabRawValues();
    void isSixHundredWideAndFollowsTheSelectedTab();
    void generalTabShowsTheDefaultsOnAFreshAccount();
    void generalTabWritesEachKeyAtOnce_data();
    void generalTabWritesEachKeyAtOnce();
    void generalTabFollowsChangesMadeElsewhere();
    void launchOnLoginSwitchesTheLoginItem();
    void aboutTabShowsTheVersionOrTheFallback();
    void aboutLinkTexts_data();
    void aboutLinkTexts();
    void aboutLinksOpenTheirAddresses();
    void resetDataAndQuitResetsAtOnce();
    void permissionsTabShowsTheSetupSteps();
    void statusTabDiskAndNotificationRows();
    void statusTabFollowsBrowserConnections();
    void logsTabReadsWhenSelected();

private:
    // Builds a SettingsView over the fixture's managers. The window gets raw pointers, so it must
    // be gone before cleanup resets those managers.
    std::unique_ptr<SettingsView> makeWindow();

    // Each of these is held in a unique_ptr so that init and cleanup can rebuild it for every
    // case.
    std::unique_ptr<test::TemporaryHome> home_;
    std::unique_ptr<QTemporaryDir> applications_;
    std::unique_ptr<AppStateManager> appState_;
    std::unique_ptr<MessageManager> messages_;
    std::unique_ptr<BrowserManager> browsers_;
    // Not running unless a case starts it, and cleanup stops it if it is running.
    test::TestNotificationServer notificationServer_;
    test::UrlRecorder urls_;
    // The number of quit requests made since init, as counted by the terminate handler.
    int terminations_ = 0;
};

void SettingsWindowTest::initTestCase() {
    // For the whole run a quit request only bumps the counter. The handler captures this, so
    // cleanupTestCase replaces it with an empty function.
    Application::setTerminateHandler([this] { ++terminations_; });
}

void SettingsWindowTest::cleanupTestCase() {
    Application::setTerminateHandler({});
}

void SettingsWindowTest::init() {
    home_ = std::make_unique<test::TemporaryHome>();
    applications_ = std::make_unique<QTemporaryDir>();
    // Set before the managers and views are built, so any browser-extension lookup they make
    // searches the empty temporary folder.
    BrowserExtensionOnboardingTask::setApplicationsRoot(applications_->path());
    // noServiceWait bounds how long the first check waits for a notification service that no case
    // has started.
    appState_ = std::make_unique<AppStateManager>(AppStateManager::permissionCheckInterval, noServiceWait);
    // Cases start only after the first permission check has finished, which may take up to twenty
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(appState_->permissionsKnown(), 20000);
    messages_ = std::make_unique<MessageManager>(std::make_unique<NoCodes>());
    browsers_ = std::make_unique<BrowserManager>(messages_.get());
    // Port 0 lets the system pick a free port when the server starts, and
    // statusTabFollowsBrowserConnections reads the chosen one back with listeningPort().
    browsers_->setPort(0);
    // Clears the addresses and quit requests left by the previous case, so counts such as
    // urls().size() == 1 start from zero.
    urls_.clear();
    terminations_ = 0;
}

void SettingsWindowTest::cleanup() {
    // Reverse of the order in init: browsers_ was given a raw pointer to messages_, so it is
    // destroyed first.
    browsers_.reset();
    messages_.reset();
    appState_.reset();
    if (notificationServer_.isRunning())
        QVERIFY(notificationServer_.stop());
    // Restores the root the browser-extension step searches before the temporary folder it pointed
    // at is deleted.
    BrowserExtensionOnboardingTask::setApplicationsRoot("/");
    applications_.reset();
    home_.reset();
}

std::unique_ptr<SettingsView> SettingsWindowTest::makeWindow() {
    return std::make_unique<SettingsView>(appState_.get(), browsers_.get());
}

void SettingsWindowTest::showsTheTabsInOrderStartingOnGeneral() {
    auto window = makeWindow();
    window->show();
    QTabBar* tabs = window->tabBar();
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i) {
        labels << tabs->tabText(i);
        QVERIFY(!tabs->tabIcon(i).isNull());
    }
    // The display order differs from the raw tag order checked in tabRawValues: Status is third on
    // screen but has raw value 1.
    QCOMPARE(labels, (QStringList{"General", "Permissions", "Status", "Logs", "About"}));
    QCOMPARE(window->selectedTab(), SettingsTab::general);
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(window->generalView()->isVisible());
    QVERIFY(!window->permissionsView()->isVisible());

    QSignalSpy selected(window.get(), &SettingsView::selectedTabChanged);
    // Index 2 is the Status tab in this order. The click goes to the centre of its rectangle, as a
    // real user's would.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    QCOMPARE(window->selectedTab(), SettingsTab::status);
    QVERIFY(window->statusView()->isVisible());
    QVERIFY(!window->generalView()->isVisible());
    // Exactly one selectedTabChanged is emitted, and it carries the new tab.
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().first().value<SettingsTab>(), SettingsTab::status);
}

void SettingsWindowTest::tabRawValues_data() {
    QTest::addColumn<int>("raw");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("symbol");
    // Raw values 0 to 4 map to tabs, each with a label and a symbol name. Values -1 and 5 map to
    // none.
    QTest::newRow("general") << 0 << true << "General"
                             << "gearshape";
    QTest::newRow("status") << 1 << true << "Status"
                            << "gauge";
    QTest::newRow("permissions") << 2 << true << "Permissions"
                                 << "lock.shield";
    QTest::newRow("logs") << 3 << true << "Logs"
                          << "doc.text";
    QTest::newRow("about") << 4 << true << "About"
                           << "info.circle";
    QTest::newRow("below") << -1 << false << ""
                           << "";
    QTest::newRow("above") << 5 << false << ""
                           << "";
}

void SettingsWindowTest::tabRawValues() {
    QFETCH(int, raw);
    QFETCH(bool, valid);
    QFETCH(QString, label);
    QFETCH(QString, symbol);
    const auto tab = settingsTabFromRawValue(raw);
    QCOMPARE(tab.has_value(), valid);
    // An invalid raw value has no tab to check further.
    if (!valid)
        return;
    QCOMPARE(rawValue(*tab), raw);
    QCOMPARE(labelText(*tab), label);
    QCOMPARE(symbolName(*tab), symbol);
    // The tab bar carries the raw value as the tab's tag.
    auto window = makeWindow();
    window->setSelectedTab(*tab);
    const int index = window->tabBar()->currentIndex();
    // The tab bar stores the raw value as the data of each tab, so the current tab's data must
    // equal it.
    QCOMPARE(window->tabBar()->tabData(index).toInt(), raw);
    QCOMPARE(window->tabBar()->tabText(index), label);
    QCOMPARE(window->selectedTab(), *tab);
}

void SettingsWindowTest::isSixHundredWideAndFollowsTheSelectedTab() {
    // Gives the Logs tab one entry, so its page has rows when its height is measured.
    appLogger().info("settingsWindow.screenshot: %s", {"an entry for the Logs tab"});
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QStringList names{"general", "permissions", "status", "logs", "about"};
    QMap<SettingsTab, int> heights;
    for (int i = 0; i < 5; ++i) {
        const SettingsTab tab = settingsTabsInDisplayOrder[static_cast<std::size_t>(i)];
        window->setSelectedTab(tab);
        if (tab == SettingsTab::logs)
            QTRY_VERIFY_WITH_TIMEOUT(!window->logsView()->isLoading(), 10000);
        // The width stays fixed for every tab, while the height follows the page up to
        // maximumContentHeight.
        QCOMPARE(window->width(), SettingsView::fixedWidth);
        QVERIFY(window->height() <= SettingsView::maximumContentHeight);
        QWidget* content = window->page(tab);
        // The selected tab gets all the room it asks for.
        QTRY_VERIFY(content->height() >= content->sizeHint().height());
        heights[tab] = window->height();
        QVERIFY(window->grab().save(test::outputDirectory() + "/settings-" + names[i] + ".png"));
    }
    // Different pages give different heights, which shows that the window really follows the
    // selected tab.
    QVERIFY(heights[SettingsTab::general] != heights[SettingsTab::permissions]);
    QVERIFY(heights[SettingsTab::status] < heights[SettingsTab::about]);
    // Coming back to a tab gives its height back.
    window->setSelectedTab(SettingsTab::general);
    QCOMPARE(window->height(), heights[SettingsTab::general]);
}

void SettingsWindowTest::generalTabShowsTheDefaultsOnAFreshAccount() {
    // On the fresh home made by init, the defaults are notifications on, browser integration on
    // and AI parsing off.
    GeneralSettingsView view;
    QCOMPARE(view.showNotificationsToggle()->text(), QStringLiteral("Show notifications on new message"));
    QCOMPARE(view.enableBrowserIntegrationToggle()->text(),
             QStringLiteral("Enable browser extension communication"));
    QCOMPARE(view.usePinletAIForParsingToggle()->text(),
             QStringLiteral("Use Pinlet AI for smart code detection"));
    QCOMPARE(view.launchOnLoginToggle()->checkBox()->text(), QStringLiteral("Launch on login"));
    QVERIFY(view.showNotificationsToggle()->isChecked());
    QVERIFY(view.enableBrowserIntegrationToggle()->isChecked());
    QVERIFY(!view.usePinletAIForParsingToggle()->isChecked());
    // Showing the defaults stores nothing.
    QVERIFY(!isStored(settings::showNotifications));
    QVERIFY(!isStored(settings::enableBrowserIntegration));
    QVERIFY(!isStored(settings::useAIForParsing));
}

void SettingsWindowTest::generalTabWritesEachKeyAtOnce_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("showNotifications") << "showNotifications";
    QTest::newRow("enableBrowserIntegration") << "enableBrowserIntegration";
    QTest::newRow("useAIForParsing") << "useAIForParsing";
}

void SettingsWindowTest::generalTabWritesEachKeyAtOnce() {
    QFETCH(QString, key);
    GeneralSettingsView view;
    view.show();
    // Picks the checkbox and the setting that match the data row, falling back to the AI-parsing
    // pair for the last name.
    QCheckBox* toggle = key == "showNotifications"          ? view.showNotificationsToggle()
                        : key == "enableBrowserIntegration" ? view.enableBrowserIntegrationToggle()
                                                            : view.usePinletAIForParsingToggle();
    const BoolSetting& setting = key == "showNotifications"          ? settings::showNotifications
                                 : key == "enableBrowserIntegration" ? settings::enableBrowserIntegration
                                                                     : settings::useAIForParsing;
    // Compares against the current value rather than a fixed default, so the case holds whatever
    // the value is.
    const bool before = setting.value();
    QCOMPARE(toggle->isChecked(), before);
    // Clicks near the left edge at mid-height, where the check indicator is, so the click toggles
    // the box.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    QCOMPARE(toggle->isChecked(), !before);
    // One click both writes the key to the store and changes the value that the setting reads.
    QVERIFY(isStored(setting));
    QCOMPARE(setting.value(), !before);
    // The store key equals the data row's name, so the raw stored value can be read back directly.
    QCOMPARE(SettingsStore::open()->value(key).toBool(), !before);
    // A second click restores the original value.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    QCOMPARE(setting.value(), before);
}

void SettingsWindowTest::generalTabFollowsChangesMadeElsewhere() {
    GeneralSettingsView view;
    // The values are changed outside the view. QTRY lets the view's update arrive through the
    // event loop before the check fails.
    settings::showNotifications.setValue(false);
    settings::useAIForParsing.setValue(true);
    QTRY_VERIFY(!view.showNotificationsToggle()->isChecked());
    QTRY_VERIFY(view.usePinletAIForParsingToggle()->isChecked());
    // The reset brings the defaults back on screen.
    settings::removeAll();
    QTRY_VERIFY(view.showNotificationsToggle()->isChecked());
    QTRY_VERIFY(!view.usePinletAIForParsingToggle()->isChecked());
    QVERIFY(!isStored(settings::showNotifications));
}

void SettingsWindowTest::launchOnLoginSwitchesTheLoginItem() {
    GeneralSettingsView view;
    view.show();
    QCheckBox* box = view.launchOnLoginToggle()->checkBox();
    // The box mirrors the real login-item registration, whatever its state was before the case.
    QCOMPARE(box->isChecked(), LoginItem::isRegistered());
    const bool before = LoginItem::isRegistered();
    // A programmatic click toggles the registration. The second click below puts it back as it
    // was.
    box->click();
    QCOMPARE(LoginItem::isRegistered(), !before);
    QCOMPARE(box->isChecked(), !before);
    box->click();
    QCOMPARE(LoginItem::isRegistered(), before);
}

void SettingsWindowTest::aboutTabShowsTheVersionOrTheFallback() {
    // An explicit version is shown as given.
    AboutSettingsView withVersion(appState_.get(), QStringLiteral("3.2.1"));
    QCOMPARE(withVersion.versionText(), QStringLiteral("3.2.1"));
    QCOMPARE(withVersion.iconLabel()->size(), QSize(128, 128));
    QVERIFY(!withVersion.iconLabel()->pixmap().isNull());
    QCOMPARE(withVersion.resetButton()->text(), QStringLiteral("Reset data and quit"));
    // The reset row keeps the form's own inset above and below the button, and none at the sides.
    GroupedFormSection* reset = withVersion.form()->section(1);
    QCOMPARE(reset->headerLabel()->text(), QStringLiteral("Reset"));
    const QMargins defaults = GroupedFormSection::defaultRowInsets();
    // The reset row keeps the default top and bottom insets and has zero left and right insets.
    QCOMPARE(reset->row(0)->parentWidget()->layout()->contentsMargins(),
             QMargins(0, defaults.top(), 0, defaults.bottom()));

    // Without a version the view falls back to "0.0.1".
    AboutSettingsView withoutVersion(appState_.get(), std::nullopt);
    QCOMPARE(withoutVersion.versionText(), QStringLiteral("0.0.1"));
    withoutVersion.resize(600, 600);
    QVERIFY(withoutVersion.grab().save(test::outputDirectory() + "/settings-about-no-version.png"));

    // The deployment settings give the version when nothing else is said.
    AboutSettingsView configured(appState_.get());
    QCOMPARE(configured.versionText(), QString::fromUtf8(build::version).isEmpty()
                                           ? QStringLiteral("0.0.1")
                                           : QString::fromUtf8(build::version));
}

void SettingsWindowTest::aboutLinkTexts_data() {
    QTest::addColumn<bool>("profile");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("opens");
    // A website shown as a link displays only its host. Anything that is not a web address, or
    // cannot be parsed, is shown as typed and opens nothing.
    QTest::newRow("website host") << false << "https://pinlet.app"
                                  << "pinlet.app" << true;
    QTest::newRow("website with path") << false << "https://www.example.org/about/"
                                       << "www.example.org" << true;
    QTest::newRow("website not a web address") << false << "mailto:someone@example.org"
                                               << "mailto:someone@example.org" << false;
    QTest::newRow("website unparsable") << false << "pinlet app"
                                        << "pinlet app" << false;
    // A profile shows "@" plus the first path segment, ignoring a trailing slash. With no path, or
    // with a non-web scheme, the address is shown as typed and opens nothing.
    QTest::newRow("profile handle") << true << "https://x.com/pinletapp"
                                    << "@pinletapp" << true;
    QTest::newRow("profile trailing slash") << true << "https://x.com/pinletapp/"
                                            << "@pinletapp" << true;
    QTest::newRow("profile without a path") << true << "https://x.com"
                                            << "https://x.com" << false;
    QTest::newRow("profile not a web address") << true << "javascript:alert(1)"
                                               << "javascript:alert(1)" << false;
}

void SettingsWindowTest::aboutLinkTexts() {
    QFETCH(bool, profile);
    QFETCH(QString, address);
    QFETCH(QString, text);
    QFETCH(bool, opens);
    const auto link =
        profile ? AboutSettingsView::profileLink(address) : AboutSettingsView::websiteLink(address);
    QCOMPARE(link.text, text);
    QCOMPARE(link.url.has_value(), opens);
    // An openable link keeps the address exactly as given, path included.
    if (opens)
        QCOMPARE(*link.url, QUrl(address));
}

void SettingsWindowTest::aboutLinksOpenTheirAddresses() {
    AboutSettingsView view(appState_.get());
    view.show();
    auto* website = qobject_cast<LinkButton*>(view.websiteValue());
    auto* profile = qobject_cast<LinkButton*>(view.profileValue());
    QVERIFY(website);
    QVERIFY(profile);
    // The button texts come from the same link rules applied to the build's website and profile
    // addresses.
    QCOMPARE(website->text(), AboutSettingsView::websiteLink(QString::fromUtf8(build::websiteURL)).text);
    QCOMPARE(profile->text(), AboutSettingsView::profileLink(QString::fromUtf8(build::profileURL)).text);
    // One after the other: two openers at once may record in either order.
    QTest::mouseClick(website, Qt::LeftButton);
    // Waits for the first address to be recorded before the second click, so the list's order is
    // fixed.
    QTRY_COMPARE_WITH_TIMEOUT(urls_.urls().size(), 1, waitLimit);
    QTest::mouseClick(profile, Qt::LeftButton);
    // Both addresses must be recorded, website first. The limit allows for the desktop's opener
    // running as another process.
    QTRY_COMPARE_WITH_TIMEOUT(
        urls_.urls(),
        (QList<QUrl>{QUrl(QString::fromUtf8(build::websiteURL)), QUrl(QString::fromUtf8(build::profileURL))}),
        waitLimit);
}

void SettingsWindowTest::resetDataAndQuitResetsAtOnce() {
    // Sets every general key to its non-default value, and the bookmark to a value, so the reset
    // has something to remove.
    settings::showNotifications.setValue(false);
    settings::enableBrowserIntegration.setValue(false);
    settings::useAIForParsing.setValue(true);
    settings::libraryFolderBookmark.setValue("bookmark");
    auto window = makeWindow();
    window->show();
    window->setSelectedTab(SettingsTab::about);
    QTest::mouseClick(window->aboutView()->resetButton(), Qt::LeftButton);
    // The click asks to quit exactly once. No modal dialog is left open, so the reset happens
    // without a confirmation step.
    QCOMPARE(terminations_, 1);
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!isStored(settings::showNotifications));
    QVERIFY(!isStored(settings::enableBrowserIntegration));
    QVERIFY(!isStored(settings::useAIForParsing));
    // The bookmark no longer holds a value after the reset.
    QVERIFY(!settings::libraryFolderBookmark.value());
    // The General tab shows the defaults again once the removal reaches it.
    QTRY_VERIFY(window->generalView()->showNotificationsToggle()->isChecked());
    QTRY_VERIFY(!window->generalView()->usePinletAIForParsingToggle()->isChecked());
}

void SettingsWindowTest::permissionsTabShowsTheSetupSteps() {
    auto window = makeWindow();
    window->show();
    window->setSelectedTab(SettingsTab::permissions);
    OnboardingTaskList* list = window->permissionsView()->taskList();
    QVERIFY(list->isVisible());
    // On a fresh home, each of the three setup steps still offers an action button.
    QVERIFY(list->diskAccessTask()->actionButton());
    QVERIFY(list->notificationsTask()->actionButton());
    QVERIFY(list->browserExtensionTask()->actionButton());
    QTest::mouseClick(list->browserExtensionTask()->actionButton(), Qt::LeftButton);
    // Clicking the browser-extension step asks the desktop to open the extension store address.
    QTRY_COMPARE_WITH_TIMEOUT(urls_.urls(), QList<QUrl>{QUrl(QString::fromUtf8(build::extensionStoreURL))},
                              waitLimit);

    // The same redraws as in the onboarding window.
    QVERIFY(test::touch(home_->databasePath()));
    // The spy is made before the update starts, so the refreshed signal cannot be missed.
    QSignalSpy redrawn(list->diskAccessTask(), &OnboardingTask::refreshed);
    appState_->updatePermissionsStatus();
    QVERIFY(redrawn.wait(10000));
    // Once disk access works, that step no longer offers an action.
    QVERIFY(!list->diskAccessTask()->actionButton());
}

void SettingsWindowTest::statusTabDiskAndNotificationRows() {
    auto window = makeWindow();
    window->show();
    window->setSelectedTab(SettingsTab::status);
    StatusSettingsView* status = window->statusView();
    QCOMPARE(status->rowTitle(StatusSettingsView::diskAccessRow), QStringLiteral("Disk Access"));
    QCOMPARE(status->rowTitle(StatusSettingsView::notificationsRow), QStringLiteral("macOS notifications"));
    QCOMPARE(status->rowTitle(StatusSettingsView::browsersRow), QStringLiteral("Browser connections"));

    // With no database file, disk access is an error. With no notification service and no
    // browsers, the other two rows are warnings.
    QCOMPARE(status->rowText(StatusSettingsView::diskAccessRow),
             QStringLiteral("Could not read from database"));
    QCOMPARE(status->rowStatus(StatusSettingsView::diskAccessRow), StatusIndicator::error);
    QCOMPARE(status->rowText(StatusSettingsView::notificationsRow),
             QStringLiteral("macOS notifications are disabled"));
    QCOMPARE(status->rowStatus(StatusSettingsView::notificationsRow), StatusIndicator::warning);
    QCOMPARE(status->rowText(StatusSettingsView::browsersRow),
             QStringLiteral("No browsers currently connected to Pinlet"));
    QCOMPARE(status->rowStatus(StatusSettingsView::browsersRow), StatusIndicator::warning);
    QVERIFY(window->grab().save(test::outputDirectory() + "/settings-status-nothing.png"));

    // Granting something changes nothing on screen until the manager publishes again.
    QVERIFY(test::touch(home_->databasePath()));
    QVERIFY(notificationServer_.start());
    QCOMPARE(status->rowStatus(StatusSettingsView::diskAccessRow), StatusIndicator::error);
    // The rows change only after this signal. The spy is made before the update so the signal
    // cannot be missed.
    QSignalSpy published(appState_.get(), &AppStateManager::hasAllRequiredPermissionsChanged);
    appState_->updatePermissionsStatus();
    QVERIFY(published.wait(20000));
    QCOMPARE(status->rowText(StatusSettingsView::diskAccessRow), QStringLiteral("Disk access is working"));
    QCOMPARE(status->rowStatus(StatusSettingsView::diskAccessRow), StatusIndicator::success);
    QCOMPARE(status->rowText(StatusSettingsView::notificationsRow),
             QStringLiteral("macOS notifications are enabled"));
    QCOMPARE(status->rowStatus(StatusSettingsView::notificationsRow), StatusIndicator::success);

    // Each status has its own symbol, and each symbol must load an image.
    QCOMPARE(StatusIndicatorView::symbolName(StatusIndicator::success),
             QStringLiteral("checkmark.circle.fill"));
    QCOMPARE(StatusIndicatorView::symbolName(StatusIndicator::warning),
             QStringLiteral("exclamationmark.triangle.fill"));
    QCOMPARE(StatusIndicatorView::symbolName(StatusIndicator::error), QStringLiteral("xmark.circle.fill"));
    for (auto indicator : {StatusIndicator::success, StatusIndicator::warning, StatusIndicator::error})
        QVERIFY(!StatusIndicatorView(indicator).pixmap().isNull());
}

void SettingsWindowTest::statusTabFollowsBrowserConnections() {
    // The server listens on the port the system picked for port 0.
    browsers_->startServer();
    QVERIFY(browsers_->isServerListening());
    auto window = makeWindow();
    window->show();
    window->setSelectedTab(SettingsTab::status);
    StatusSettingsView* status = window->statusView();

    // Both clients send the extension origin that the server accepts.
    const QByteArray origin = BrowserManager::extensionOrigin;
    test::WebSocketTestClient chrome;
    test::WebSocketTestClient arc;
    // Chrome is recognised from this user-agent string.
    const auto chromeAnswer = chrome.handshake(
        browsers_->listeningPort(),
        {{"Origin", origin}, {"User-Agent", "Mozilla/5.0 AppleWebKit/537.36 Chrome/120.0 Safari/537.36"}});
    QVERIFY(chromeAnswer);
    // 101 is the HTTP status that accepts the switch to a WebSocket.
    QCOMPARE(chromeAnswer->status, 101);
    // Waiting for Chrome's connection before Arc connects fixes the order of the names in the row
    // text.
    QTRY_COMPARE_WITH_TIMEOUT(browsers_->connectedWebSockets().size(), 1, 10000);
    const auto arcAnswer =
        arc.handshake(browsers_->listeningPort(), {{"Origin", origin}, {"User-Agent", "Arc/1.2"}});
    QVERIFY(arcAnswer);
    QTRY_COMPARE_WITH_TIMEOUT(browsers_->connectedWebSockets().size(), 2, 10000);
    // The row lists the connected browsers by name, in the order they connected.
    QCOMPARE(status->rowText(StatusSettingsView::browsersRow), QStringLiteral("Chrome, Arc connected"));
    QCOMPARE(status->rowStatus(StatusSettingsView::browsersRow), StatusIndicator::success);
    QVERIFY(window->grab().save(test::outputDirectory() + "/settings-status-connected.png"));

    // Once both sockets close, the row goes back to the warning text.
    chrome.socket().disconnectFromHost();
    arc.socket().disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(browsers_->connectedWebSockets().size(), 0, 10000);
    QCOMPARE(status->rowText(StatusSettingsView::browsersRow),
             QStringLiteral("No browsers currently connected to Pinlet"));
    QCOMPARE(status->rowStatus(StatusSettingsView::browsersRow), StatusIndicator::warning);
}

void SettingsWindowTest::logsTabReadsWhenSelected() {
    appLogger().info("settingsWindow.logs: %s", {"seen"});
    auto window = makeWindow();
    window->show();
    QSignalSpy finished(window->logsView(), &LogsView::fetchFinished);
    // Selecting the Logs tab starts a read at once, so the view is already loading when the call
    // returns.
    window->setSelectedTab(SettingsTab::logs);
    QVERIFY(window->logsView()->isLoading());
    QVERIFY(finished.wait(10000));
    // Searches all the rows instead of comparing the whole list, because nothing here empties the
    // store and other entries may be present.
    bool found = false;
    for (const auto& entry : window->logsView()->logs())
        found = found || entry.message == "settingsWindow.logs: seen";
    QVERIFY(found);
}

PINLET_TEST_MAIN_WITH_PRIVATE_BUS(SettingsWindowTest)
#include "tst_settings_window.moc"
