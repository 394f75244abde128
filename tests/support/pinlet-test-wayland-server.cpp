// A Wayland display server for tests that offers a seat and nothing else a client could draw
// with: a compositor as a client that only looks at the globals sees it. With
// --offer-data-control it also announces the wlroots clipboard-manager protocol (data-control),
// without carrying out any of its requests.
//
// Prints the absolute path of its socket on standard output once it takes connections, and runs
// until its parent process dies.

#include <wayland-server.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/prctl.h>

namespace {

const wl_interface dataControlManagerInterface = {"zwlr_data_control_manager_v1", 2, 0, nullptr, 0, nullptr};

void bindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
}

void bindDataControl(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource_create(client, &dataControlManagerInterface, static_cast<int>(version), id);
}

} // namespace

int main(int argc, char* argv[]) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const bool offerDataControl = argc > 1 && std::strcmp(argv[1], "--offer-data-control") == 0;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime) {
        std::fprintf(stderr, "XDG_RUNTIME_DIR is not set\n");
        return 1;
    }
    wl_display* display = wl_display_create();
    const char* socket = wl_display_add_socket_auto(display);
    if (!socket) {
        std::fprintf(stderr, "cannot make a socket in %s\n", runtime);
        return 1;
    }
    wl_global_create(display, &wl_seat_interface, 1, nullptr, bindSeat);
    if (offerDataControl)
        wl_global_create(display, &dataControlManagerInterface, 1, nullptr, bindDataControl);
    std::printf("%s/%s\n", runtime, socket);
    std::fflush(stdout);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
