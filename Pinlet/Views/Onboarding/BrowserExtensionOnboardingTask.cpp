#include "Views/Onboarding/BrowserExtensionOnboardingTask.h"

#include "Messages/DatabaseLocation.h"
#include "Services/AppStateManager.h"

#include <QDir>
#include <QFileInfo>

namespace pinlet {

namespace {

struct SupportedBrowser {
    const char* name;
    // Relative to the applications root.
    const char* applicationBundle;
    // Relative to the user's Library folder.
    const char* extensionsFolder;
};

constexpr SupportedBrowser supportedBrowsers[] = {
    {"Google Chrome", "Applications/Google Chrome.app",
     "Application Support/Google/Chrome/Default/Extensions"},
    {"Arc", "Applications/Arc.app", "Application Support/Arc/User Data/Default/Extensions"},
    {"Brave", "Applications/Brave Browser.app",
     "Application Support/BraveSoftware/Brave-Browser/Default/Extensions"},
    {"Microsoft Edge", "Applications/Microsoft Edge.app",
     "Application Support/Microsoft Edge/Default/Extensions"},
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
    const QDir library(QString::fromStdString(libraryDirectory()));
    for (const auto& browser : supportedBrowsers) {
        // A browser that is not installed is never examined, even when its folder exists.
        if (!QFileInfo::exists(applications.filePath(QString::fromUtf8(browser.applicationBundle))))
            continue;
        const QString extension =
            library.filePath(QString::fromUtf8(browser.extensionsFolder) + QLatin1Char('/') +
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
