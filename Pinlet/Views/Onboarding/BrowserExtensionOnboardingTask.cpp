#include "Views/Onboarding/BrowserExtensionOnboardingTask.h"

#include "Foundation/HomeDirectory.h"
#include "Services/AppStateManager.h"

#include <QDir>
#include <QFileInfo>

namespace pinlet {

namespace {

// The supported browsers, in the documents' order, each at its Linux install location and with
// its profile folder under the XDG config home. Chrome on Debian is as often Debian's own build of
// Chromium as Google's package, so both count as Chrome. Arc has no Linux build: its row has no
// install location and is never detected.
struct SupportedBrowser {
    const char* name;
    // Relative to the applications root; null when the browser is not made for Linux.
    const char* installPath;
    // Relative to the XDG config home.
    const char* extensionsFolder;
};

constexpr SupportedBrowser supportedBrowsers[] = {
    {"Google Chrome", "opt/google/chrome", "google-chrome/Default/Extensions"},
    {"Google Chrome", "usr/bin/chromium", "chromium/Default/Extensions"},
    {"Arc", nullptr, nullptr},
    {"Brave", "opt/brave.com/brave", "BraveSoftware/Brave-Browser/Default/Extensions"},
    {"Microsoft Edge", "opt/microsoft/msedge", "microsoft-edge/Default/Extensions"},
};

QString& root() {
    static QString path = QStringLiteral("/");
    return path;
}

} // namespace

BrowserExtensionOnboardingTask::BrowserExtensionOnboardingTask(AppStateManager* appStateManager,
                                                               QWidget* parent)
    : OnboardingTask(appStateManager, tr("Install browser extension in Chrome, Arc, Edge or Brave"),
                     tr("Pinlet uses a browser extension to provide the autocomplete experience"),
                     tr("Install"), parent) {
    refresh();
}

QString BrowserExtensionOnboardingTask::applicationsRoot() {
    return root();
}

void BrowserExtensionOnboardingTask::setApplicationsRoot(const QString& path) {
    root() = path;
}

bool BrowserExtensionOnboardingTask::isExtensionInstalled() {
    const QDir applications(root());
    const QDir configHome(QString::fromStdString(configHomeDirectory()));
    for (const auto& browser : supportedBrowsers) {
        // A browser that is not installed is never examined, even when its folder exists.
        if (!browser.installPath ||
            !QFileInfo::exists(applications.filePath(QString::fromUtf8(browser.installPath))))
            continue;
        const QString extension =
            configHome.filePath(QString::fromUtf8(browser.extensionsFolder) + QLatin1Char('/') +
                                QString::fromLatin1(extensionIdentifier));
        if (QFileInfo::exists(extension))
            return true;
    }
    return false;
}

bool BrowserExtensionOnboardingTask::isDone() {
    return isExtensionInstalled();
}

void BrowserExtensionOnboardingTask::performAction() {
    appStateManager()->installBrowserExtension();
}

} // namespace pinlet
