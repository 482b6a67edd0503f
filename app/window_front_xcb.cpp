// X11: the window manager's list of client windows, each with the process
// that made it, and its request to activate one.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "app/window_front.hpp"

namespace kestova {

namespace {

using Reply = std::unique_ptr<void, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const Reply reply(xcb_intern_atom_reply(
                          c, xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
                      &std::free);
    return reply ? static_cast<xcb_intern_atom_reply_t*>(reply.get())->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a property, or none.
std::vector<uint32_t> values(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    const Reply reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 4096), nullptr),
        &std::free);
    auto* got = static_cast<xcb_get_property_reply_t*>(reply.get());
    if (got == nullptr || got->format != 32) return {};
    const auto* first = static_cast<const uint32_t*>(xcb_get_property_value(got));
    return {first, first + xcb_get_property_value_length(got) / 4};
}

}  // namespace

bool bring_to_front(std::int64_t pid) {
    if (std::getenv("DISPLAY") == nullptr) return false;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const auto disconnect = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>(c, &xcb_disconnect);
    if (xcb_connection_has_error(c)) return false;
    bool asked = false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t wm_pid = atom(c, "_NET_WM_PID");
    const xcb_atom_t active = atom(c, "_NET_ACTIVE_WINDOW");
    // Oldest first, so that an open dialog ends above its window.
    for (const uint32_t window : values(c, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW)) {
        const auto owner = values(c, window, wm_pid, XCB_ATOM_CARDINAL);
        if (owner.empty() || owner.front() != static_cast<uint32_t>(pid)) continue;
        xcb_client_message_event_t request{};
        request.response_type = XCB_CLIENT_MESSAGE;
        request.format = 32;
        request.window = window;
        request.type = active;
        request.data.data32[0] = 2;  // from a pager: the user's own wish
        request.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&request));
        asked = true;
    }
    xcb_flush(c);
    return asked;
}

void announce_running() {}

}  // namespace kestova
