#pragma once
// A connection to an X server that looks at a program's windows from outside, as the user's eye
// and hand do: finds the shown window of a process (inside the frame a window manager puts
// around it) and asks it to close as its close button does. Used by the tests and benches that
// run the real host on an X server of their own.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/types.h>

class TXWindowLook
{
public:
    explicit TXWindowLook(const std::string& display) : FConn(xcb_connect(display.c_str(), nullptr))
    {
        if (xcb_connection_has_error(FConn))
            return;
        FRoot = xcb_setup_roots_iterator(xcb_get_setup(FConn)).data->root;
        FPid = Atom("_NET_WM_PID");
        FName = Atom("_NET_WM_NAME");
        FUtf8 = Atom("UTF8_STRING");
        FProtocols = Atom("WM_PROTOCOLS");
        FDelete = Atom("WM_DELETE_WINDOW");
    }
    ~TXWindowLook() { xcb_disconnect(FConn); }
    TXWindowLook(const TXWindowLook&) = delete;
    TXWindowLook& operator=(const TXWindowLook&) = delete;

    bool Ok() const { return FRoot != 0; }
    xcb_connection_t* Conn() const { return FConn; }
    xcb_window_t Root() const { return FRoot; }

    xcb_atom_t Atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(
            FConn, xcb_intern_atom(FConn, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        std::free(reply);
        return atom;
    }
    // The property's bytes when it is of `type`; empty otherwise.
    std::string Property(xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
    {
        auto* reply = xcb_get_property_reply(
            FConn, xcb_get_property(FConn, 0, w, property, type, 0, 256), nullptr);
        std::string value;
        if (reply && reply->type == type)
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         size_t(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }

    // The shown window of process `pid` (whose title holds `title`, when one is given), searched
    // through the whole tree: a window manager puts it inside its frame.
    xcb_window_t Find(pid_t pid, const char* title = nullptr) { return Find(FRoot, pid, title); }

    // What the close button and Alt+F4 send.
    void Close(xcb_window_t w)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = w;
        e.type = FProtocols;
        e.data.data32[0] = FDelete;
        e.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(FConn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
        xcb_flush(FConn);
    }

private:
    xcb_window_t Find(xcb_window_t parent, pid_t pid, const char* title)
    {
        auto* tree = xcb_query_tree_reply(FConn, xcb_query_tree(FConn, parent), nullptr);
        if (!tree)
            return 0;
        xcb_window_t found = 0;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const xcb_window_t w = children[i];
            const std::string p = Property(w, FPid, XCB_ATOM_CARDINAL);
            uint32_t owner = 0;
            if (p.size() == sizeof owner)
                std::memcpy(&owner, p.data(), sizeof owner);
            if (owner == uint32_t(pid) &&
                (!title || Property(w, FName, FUtf8).find(title) != std::string::npos)) {
                auto* attr = xcb_get_window_attributes_reply(
                    FConn, xcb_get_window_attributes(FConn, w), nullptr);
                if (attr && attr->map_state == XCB_MAP_STATE_VIEWABLE)
                    found = w;
                std::free(attr);
            }
            if (!found)
                found = Find(w, pid, title);
        }
        std::free(tree);
        return found;
    }

    xcb_connection_t* FConn;
    xcb_window_t FRoot = 0;
    xcb_atom_t FPid = 0, FName = 0, FUtf8 = 0, FProtocols = 0, FDelete = 0;
};
