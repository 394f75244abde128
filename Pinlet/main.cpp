/*
 * Requires a desktop session, then builds and runs the application.
 */
#include "App/PinletApp.h"

int main(int argc, char** argv) {
    pinlet::PinletApp::requireDesktopSession();
    pinlet::PinletApp app(argc, argv);
    return app.run();
}
