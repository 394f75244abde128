// A Wayland display server for tests that offers a seat and nothing else a client could draw
// with: a compositor as a client that only looks at the globals sees it. With
// --offer-data-control it also offers the wlroots clipboard-manager protocol (data-control), and
// has each selection a client sets pasted at once by three applications of its own making: one
// that closed its end of the pipe before, one that never reads (its pipe full already), and one
// that reads everything. It tells what happened on standard output, a line each:
//
//   pasted <text>            the third application read <text>, then the end of the data
//   stalled paste closed     the client closed the pipe of the application that never reads
//
// Prints the absolute path of its socket on standard output once it takes connections, and runs
// until its parent process dies.

#include <wayland-server.h>
#include <wlr-data-control-unstable-v1-server-protocol.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

wl_event_loop* loop = nullptr;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A pipe whose write end the client gets.
struct Paste {
    int read = -1;
    int write = -1;
    wl_event_source* watch = nullptr;
    std::string received;
};

Paste* newPaste() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(1);
    }
    return new Paste{ends[0], ends[1], nullptr, {}};
}

void endPaste(Paste* paste) {
    if (paste->watch)
        wl_event_source_remove(paste->watch);
    if (paste->read >= 0)
        ::close(paste->read);
    delete paste;
}

void hand(wl_resource* source, Paste* paste) {
    // libwayland sends a copy of the descriptor.
    zwlr_data_control_source_v1_send_send(source, "text/plain;charset=utf-8", paste->write);
    ::close(paste->write);
    paste->write = -1;
}

int stalledPasteClosed(int, uint32_t mask, void* data) {
    if (mask & WL_EVENT_HANGUP) {
        say("stalled paste closed");
        endPaste(static_cast<Paste*>(data));
    }
    return 0;
}

int pasteReadable(int descriptor, uint32_t, void* data) {
    auto* paste = static_cast<Paste*>(data);
    char buffer[256];
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got > 0) {
        paste->received.append(buffer, static_cast<std::size_t>(got));
    } else {
        say("pasted " + paste->received);
        endPaste(paste);
    }
    return 0;
}

void pasteAtOnce(wl_resource* source) {
    Paste* gone = newPaste();
    ::close(gone->read);
    gone->read = -1;
    hand(source, gone);
    endPaste(gone);

    // Filled without blocking here, and handed over blocking, as a pipe is made. Watched for
    // nothing but its hang-up: it stays readable, full as it is.
    Paste* stalled = newPaste();
    ::fcntl(stalled->write, F_SETPIPE_SZ, 4096);
    ::fcntl(stalled->write, F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    while (::write(stalled->write, filler.data(), filler.size()) > 0) {
    }
    ::fcntl(stalled->write, F_SETFL, 0);
    hand(source, stalled);
    stalled->watch = wl_event_loop_add_fd(loop, stalled->read, 0, stalledPasteClosed, stalled);

    Paste* reader = newPaste();
    hand(source, reader);
    reader->watch = wl_event_loop_add_fd(loop, reader->read, WL_EVENT_READABLE, pasteReadable, reader);
}

void destroyResource(wl_client*, wl_resource* resource) {
    wl_resource_destroy(resource);
}

void offerType(wl_client*, wl_resource*, const char*) {}

// With `struct` spelt out: the bare name is the protocol's wl_interface.
const struct zwlr_data_control_source_v1_interface sourceImplementation = {offerType, destroyResource};

void setSelection(wl_client*, wl_resource*, wl_resource* source) {
    if (source)
        pasteAtOnce(source);
}

void setPrimarySelection(wl_client*, wl_resource*, wl_resource*) {}

const struct zwlr_data_control_device_v1_interface deviceImplementation = {setSelection, destroyResource,
                                                                           setPrimarySelection};

void createDataSource(wl_client* client, wl_resource* manager, uint32_t id) {
    wl_resource* source = wl_resource_create(client, &zwlr_data_control_source_v1_interface,
                                             wl_resource_get_version(manager), id);
    wl_resource_set_implementation(source, &sourceImplementation, nullptr, nullptr);
}

void getDataDevice(wl_client* client, wl_resource* manager, uint32_t id, wl_resource*) {
    wl_resource* device = wl_resource_create(client, &zwlr_data_control_device_v1_interface,
                                             wl_resource_get_version(manager), id);
    wl_resource_set_implementation(device, &deviceImplementation, nullptr, nullptr);
}

const struct zwlr_data_control_manager_v1_interface managerImplementation = {createDataSource, getDataDevice,
                                                                             destroyResource};

void bindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
}

void bindDataControl(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* manager =
        wl_resource_create(client, &zwlr_data_control_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(manager, &managerImplementation, nullptr, nullptr);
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
    loop = wl_display_get_event_loop(display);
    const char* socket = wl_display_add_socket_auto(display);
    if (!socket) {
        std::fprintf(stderr, "cannot make a socket in %s\n", runtime);
        return 1;
    }
    wl_global_create(display, &wl_seat_interface, 1, nullptr, bindSeat);
    if (offerDataControl)
        wl_global_create(display, &zwlr_data_control_manager_v1_interface, 1, nullptr, bindDataControl);
    say(std::string(runtime) + "/" + socket);
    wl_display_run(display);
    wl_display_destroy(display);
    return 0;
}
