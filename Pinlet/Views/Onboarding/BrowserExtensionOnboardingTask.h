#pragma once

#include "Views/Onboarding/OnboardingTask.h"

#include <QString>

namespace pinlet {

// The browser-extension step: done when the companion extension is installed in the default
// profile of a supported browser that is itself installed.
class BrowserExtensionOnboardingTask : public OnboardingTask {
    Q_OBJECT
public:
    static constexpr const char* extensionIdentifier = "ncgckpgimoclakgkmdfoopgibdocgjge";

    explicit BrowserExtensionOnboardingTask(AppStateManager* appStateManager, QWidget* parent = nullptr);

    // The folder that holds "Applications" with the browsers' application bundles: "/" on a real
    // system; tests point it at a fixture folder. Read at every redraw; main thread only.
    static QString applicationsRoot();
    static void setApplicationsRoot(const QString& root);

    // Looks for the extension's folder in the "Default" profile of each browser whose
    // application bundle exists under the applications root, below the user's Library folder.
    // Reads only the file system; a path that cannot be read counts as absent.
    static bool isExtensionInstalled();

protected:
    bool isDone() override;
    void performAction() override;
};

} // namespace pinlet
