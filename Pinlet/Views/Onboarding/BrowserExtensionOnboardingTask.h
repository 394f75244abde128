#pragma once

#include "Views/Onboarding/OnboardingTask.h"

#include <QString>

namespace pinlet {

// The browser-extension step: done when the companion extension is installed in the default
// profile of a supported browser that is itself installed. The browsers are looked for where
// their Linux packages put them, and the extension in their profile folders under the XDG config
// home.
class BrowserExtensionOnboardingTask : public OnboardingTask {
    Q_OBJECT
public:
    static constexpr const char* extensionIdentifier = "ncgckpgimoclakgkmdfoopgibdocgjge";

    explicit BrowserExtensionOnboardingTask(AppStateManager* appStateManager, QWidget* parent = nullptr);

    // The folder the browsers' install locations ("opt/google/chrome", "usr/bin/chromium", ...)
    // are relative to: "/" on a real system; tests point it at a fixture folder. Read at every
    // redraw; main thread only.
    static QString applicationsRoot();
    static void setApplicationsRoot(const QString& root);

    // Looks for the extension's folder, named after its identifier, in the "Default" profile of
    // each supported browser that is installed under the applications root. Reads only the file
    // system; a path that cannot be read counts as absent.
    static bool isExtensionInstalled();

protected:
    bool isDone() override;
    void performAction() override;
};

} // namespace pinlet
