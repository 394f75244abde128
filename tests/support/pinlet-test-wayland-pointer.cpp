// A pointer and a keyboard for tests on a headless wlroots compositor, which has no input device
// of its own. The keyboard only needs to exist: with it the compositor tells its clients which
// window has the keyboard focus, as on any desktop. The pointer (the compositor's
// zwlr_virtual_pointer_manager_v1) is driven by lines on standard input, each answered with "ok"
// once the compositor has it, or "error" when it cannot be done:
//
//   move <x> <y>     puts the pointer at (x, y) of the output layout
//   click            presses and releases the left button
//
// Arguments: the width and height of the output layout. Connects to WAYLAND_DISPLAY.
//
// The protocols' interfaces are spelt out here (requests only, in the protocols' order), so that
// no protocol file is needed to build the tool.

#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

extern const wl_interface virtualPointerInterface;

const wl_interface* createTypes[] = {&wl_seat_interface, &virtualPointerInterface};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};

const wl_message managerRequests[] = {
    {"create_virtual_pointer", "?on", createTypes},
    {"destroy", "", noTypes},
};
const wl_interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};

const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},   {"motion_absolute", "uuuuu", noTypes},
    {"button", "uuu", noTypes},   {"axis", "uuf", noTypes},
    {"frame", "", noTypes},       {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes}, {"axis_discrete", "uufi", noTypes},
    {"destroy", "", noTypes},
};
const wl_interface virtualPointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, nullptr};

extern const wl_interface virtualKeyboardInterface;

const wl_interface* keyboardCreateTypes[] = {&wl_seat_interface, &virtualKeyboardInterface};
const wl_message keyboardManagerRequests[] = {
    {"create_virtual_keyboard", "on", keyboardCreateTypes},
};
const wl_interface keyboardManagerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1,
                                               keyboardManagerRequests,           0, nullptr};
const wl_message keyboardRequests[] = {
    {"keymap", "uhu", noTypes},
    {"key", "uuu", noTypes},
    {"modifiers", "uuuuu", noTypes},
    {"destroy", "", noTypes},
};
const wl_interface virtualKeyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0, nullptr};

// One key is enough for a keyboard that never types.
const char keymap[] = "xkb_keymap {\n"
                      "  xkb_keycodes \"pinlet\" { minimum = 8; maximum = 255; <ESC> = 9; };\n"
                      "  xkb_types \"pinlet\" { include \"complete\" };\n"
                      "  xkb_compatibility \"pinlet\" { include \"complete\" };\n"
                      "  xkb_symbols \"pinlet\" { key <ESC> { [ Escape ] }; };\n"
                      "};\n";

enum Request : uint32_t { motionAbsolute = 1, button = 2, frame = 4 };
constexpr uint32_t leftButton = 0x110; // BTN_LEFT

wl_proxy* manager = nullptr;
wl_proxy* keyboardManager = nullptr;
wl_proxy* seat = nullptr;

void announced(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    if (std::strcmp(interface, managerInterface.name) == 0)
        manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
    else if (std::strcmp(interface, keyboardManagerInterface.name) == 0)
        keyboardManager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &keyboardManagerInterface, 1));
    else if (std::strcmp(interface, "wl_seat") == 0 && !seat)
        seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
}
void removed(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener{announced, removed};

uint32_t now() {
    timespec time{};
    clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<uint32_t>(time.tv_sec * 1000 + time.tv_nsec / 1000000);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <layout width> <layout height>\n", argv[0]);
        return 2;
    }
    const auto width = static_cast<uint32_t>(std::atoi(argv[1]));
    const auto height = static_cast<uint32_t>(std::atoi(argv[2]));
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "cannot connect to the compositor\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, nullptr);
    wl_display_roundtrip(display);
    if (!manager || !keyboardManager || !seat) {
        std::fprintf(stderr, "the compositor offers no virtual pointer or keyboard\n");
        return 1;
    }
    auto* keyboard = reinterpret_cast<wl_proxy*>(
        wl_proxy_marshal_constructor(keyboardManager, 0, &virtualKeyboardInterface, seat, nullptr));
    const int keymapFile = ::memfd_create("pinlet-keymap", MFD_CLOEXEC);
    if (keymapFile < 0 || ::write(keymapFile, keymap, sizeof keymap) != static_cast<ssize_t>(sizeof keymap)) {
        std::fprintf(stderr, "cannot make the keymap\n");
        return 1;
    }
    wl_proxy_marshal(keyboard, 0, 1u /* xkb v1 */, keymapFile, static_cast<uint32_t>(sizeof keymap));
    auto* pointer = reinterpret_cast<wl_proxy*>(
        wl_proxy_marshal_constructor(manager, 0, &virtualPointerInterface, nullptr, nullptr));
    wl_display_roundtrip(display);

    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        unsigned x = 0;
        unsigned y = 0;
        bool done = true;
        if (std::sscanf(line, "move %u %u", &x, &y) == 2) {
            wl_proxy_marshal(pointer, motionAbsolute, now(), x, y, width, height);
            wl_proxy_marshal(pointer, frame);
        } else if (std::strncmp(line, "click", 5) == 0) {
            wl_proxy_marshal(pointer, button, now(), leftButton, 1u);
            wl_proxy_marshal(pointer, frame);
            wl_display_roundtrip(display);
            wl_proxy_marshal(pointer, button, now(), leftButton, 0u);
            wl_proxy_marshal(pointer, frame);
        } else {
            done = false;
        }
        done = done && wl_display_roundtrip(display) >= 0;
        std::printf(done ? "ok\n" : "error\n");
        std::fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
