#pragma once

#include "App/AppDelegate.h"
#include "App/PinletApp.h"
#include "Services/AppStateManager.h"

#include <QFile>
#include <QTest>

namespace pinlet::test {

// The window that the panel row `row` ("Settings..." or "Start onboarding") brings up, made or
// shown again by the application itself; null when it could not be. "Start onboarding" is
// offered while a permission is missing: the Messages database at `databasePath` is moved away,
// and the check that follows opens the onboarding.
inline QWidget* panelRowWindow(PinletApp& app, const QString& row, const QString& databasePath) {
    if (row == QLatin1String("Settings...")) {
        app.showSettings();
        return app.settingsWindow();
    }
    AppStateManager* state = app.appDelegate().appStateManager();
    if (QFile::exists(databasePath) && !QFile::rename(databasePath, databasePath + QStringLiteral(".away")))
        return nullptr;
    state->updatePermissionsStatus();
    if (!QTest::qWaitFor([state] { return !state->hasAllRequiredPermissions(); }, 30'000))
        return nullptr;
    state->startOnboarding();
    return state->onboardingWindow();
}

} // namespace pinlet::test
