// SPDX-License-Identifier: GPL-3.0-or-later
// Does to a program's windows what a window manager does when the user minimises or restores
// them (the bare benchmark display has no window manager):
//   fake_wm iconify PID   marks its shown top-level windows iconic and unmaps them
//   fake_wm restore PID   marks its iconic windows normal and maps them again
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <xcb/xcb.h>

namespace {

struct XcbCloser
{
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

struct FreeDeleter
{
    void operator()(void* reply) const { free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

xcb_atom_t atom(xcb_connection_t* x, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The first 32-bit value of a property, or -1 when the window has none of that type.
long firstValue(xcb_connection_t* x, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(x, xcb_get_property(x, 0, window, property, type, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return -1;
    return long(*static_cast<std::uint32_t*>(xcb_get_property_value(reply.get())));
}

constexpr std::uint32_t kNormalState = 1;
constexpr std::uint32_t kIconicState = 3;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 ||
        (std::strcmp(argv[1], "iconify") != 0 && std::strcmp(argv[1], "restore") != 0)) {
        std::fprintf(stderr, "usage: %s iconify|restore PID\n", argv[0]);
        return 2;
    }
    const bool iconify = std::strcmp(argv[1], "iconify") == 0;
    const long pid = std::atol(argv[2]);

    std::unique_ptr<xcb_connection_t, XcbCloser> x(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(x.get())) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data->root;
    const xcb_atom_t wmPid = atom(x.get(), "_NET_WM_PID");
    const xcb_atom_t wmState = atom(x.get(), "WM_STATE");

    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), root), nullptr));
    if (!tree)
        return 1;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    int changed = 0;
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        if (firstValue(x.get(), window, wmPid, XCB_ATOM_CARDINAL) != pid)
            continue;
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            x.get(), xcb_get_window_attributes(x.get(), window), nullptr));
        if (!attributes || attributes->override_redirect)
            continue;
        const bool shown = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const bool iconic = firstValue(x.get(), window, wmState, wmState) == long(kIconicState);
        if (iconify ? !shown : !iconic)
            continue;
        const std::uint32_t state[2] = {iconify ? kIconicState : kNormalState, XCB_NONE};
        xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, wmState, wmState, 32, 2, state);
        if (iconify)
            xcb_unmap_window(x.get(), window);
        else
            xcb_map_window(x.get(), window);
        ++changed;
    }
    free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
    if (changed == 0) {
        std::fprintf(stderr, "no window of process %ld to %s\n", pid, argv[1]);
        return 1;
    }
    return 0;
}
