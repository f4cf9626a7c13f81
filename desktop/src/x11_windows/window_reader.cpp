#include "x11_windows/window_reader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include "text/utf8.h"

namespace quorix::x11 {

namespace {

using computer::WindowEntry;

// Layers of windows that are not ordinary application windows.
constexpr std::int32_t kDesktopLayer = -1;
constexpr std::int32_t kDockLayer = 1;
// The longest property read, in 32-bit units (1 MiB): titles and class names are far shorter.
constexpr long kMaxPropertyLength = 256 * 1024;

enum AtomIndex {
    kWindowType,
    kTypeDesktop,
    kTypeDock,
    kOpacity,
    kNetWmName,
    kUtf8String,
    kNetWmPid,
    kAtomCount
};

struct Atoms {
    std::array<Atom, kAtomCount> atoms{};
    Atom operator[](AtomIndex i) const { return atoms[i]; }
};

Atoms intern_atoms(Display *display) {
    static constexpr std::array<const char *, kAtomCount> kNames = {
        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK",
        "_NET_WM_WINDOW_OPACITY", "_NET_WM_NAME", "UTF8_STRING", "_NET_WM_PID"};
    Atoms atoms;
    XInternAtoms(display, const_cast<char **>(kNames.data()), kAtomCount, False, atoms.atoms.data());
    return atoms;
}

// One property of a window: absent, read, or the request failed (the window is gone).
struct Property {
    enum class State { Absent, Read, Failed } state = State::Absent;
    Atom type = None;
    int format = 0;
    std::string bytes;  // format 8
    std::vector<unsigned long> items;  // format 32 (Xlib hands them over as longs)
};

Property read_property(Display *display, Xid window, Atom name, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long bytes_after = 0;
    unsigned char *data = nullptr;
    Property property;
    if (XGetWindowProperty(display, window, name, 0, kMaxPropertyLength, False, type, &actual_type, &actual_format,
                           &count, &bytes_after, &data) != Success) {
        property.state = Property::State::Failed;
        return property;
    }
    if (actual_type != None && data != nullptr && (type == AnyPropertyType || actual_type == type)) {
        property.state = Property::State::Read;
        property.type = actual_type;
        property.format = actual_format;
        if (actual_format == 8) {
            property.bytes.assign(reinterpret_cast<const char *>(data), count);
        } else if (actual_format == 32) {
            const auto *longs = reinterpret_cast<const unsigned long *>(data);
            property.items.assign(longs, longs + count);
        }
    }
    if (data) XFree(data);
    return property;
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// A text property as UTF-8: UTF8_STRING as it is (invalid bytes replaced), STRING from Latin-1, other
// encodings (COMPOUND_TEXT) through Xlib's conversion.
std::string property_text(Display *display, const Property &property, const Atoms &atoms) {
    if (property.format != 8) return {};
    if (property.type == atoms[kUtf8String]) return text::lossy_utf8(property.bytes);
    if (property.type == XA_STRING) return latin1_to_utf8(property.bytes);
    XTextProperty source{reinterpret_cast<unsigned char *>(const_cast<char *>(property.bytes.data())),
                         property.type, 8, property.bytes.size()};
    char **list = nullptr;
    int count = 0;
    std::string out;
    if (Xutf8TextPropertyToTextList(display, &source, &list, &count) >= Success && list) {
        for (int i = 0; i < count; ++i) out += list[i];
        XFreeStringList(list);
        return text::lossy_utf8(out);
    }
    return text::lossy_utf8(property.bytes);
}

std::string process_name(std::int32_t pid) {
    if (pid < 1) return {};
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm", std::ios::binary);
    std::string name((std::istreambuf_iterator<char>(comm)), std::istreambuf_iterator<char>());
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return text::lossy_utf8(name);
}

bool has_client_ids(Display *display) {
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    return XResQueryExtension(display, &event_base, &error_base) &&
           XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
}

// The process id of the client that made the window, as the X server knows it; 0 when it does not.
std::int32_t client_pid(Display *display, Xid window) {
    XResClientIdSpec client{window, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue *values = nullptr;
    if (XResQueryClientIds(display, 1, &client, &count, &values) != Success) return 0;
    std::int32_t pid = 0;
    for (long i = 0; i < count && pid == 0; ++i) {
        const pid_t found = XResGetClientPid(&values[i]);
        if (found > 0) pid = static_cast<std::int32_t>(found);
    }
    XResClientIdsDestroy(count, values);
    return pid;
}

}  // namespace

std::optional<computer::WindowRect> viewable_window_bounds(Display *display, Xid window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    int x = 0;
    int y = 0;
    Window child = None;
    const int border = attributes.border_width;
    if (!XTranslateCoordinates(display, window, attributes.root, -border, -border, &x, &y, &child)) return std::nullopt;
    return computer::WindowRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(attributes.width),
                                static_cast<double>(attributes.height)};
}

namespace {

class WindowReader {
public:
    explicit WindowReader(Connection &connection)
        : display_(connection.display()), atoms_(intern_atoms(display_)), client_ids_(has_client_ids(display_)) {}

    std::optional<WindowEntry> read(Xid window) {
        auto bounds = viewable_window_bounds(display_, window);
        if (!bounds) return std::nullopt;

        WindowEntry entry;
        entry.number = static_cast<std::uint32_t>(window);
        entry.bounds = *bounds;
        entry.sharing_state = 1;  // X has no per-window sharing switch

        const Property type = read_property(display_, window, atoms_[kWindowType], XA_ATOM);
        const Property opacity = read_property(display_, window, atoms_[kOpacity], XA_CARDINAL);
        const Property net_pid = read_property(display_, window, atoms_[kNetWmPid], XA_CARDINAL);
        const Property wm_class = read_property(display_, window, XA_WM_CLASS, XA_STRING);
        Property title = read_property(display_, window, atoms_[kNetWmName], atoms_[kUtf8String]);
        if (title.state == Property::State::Absent) title = read_property(display_, window, XA_WM_NAME, AnyPropertyType);
        for (const Property *p : std::array<const Property *, 5>{&type, &opacity, &net_pid, &wm_class, &title})
            if (p->state == Property::State::Failed) return std::nullopt;

        entry.layer = 0;
        if (!type.items.empty()) {
            // The first type is the one the client prefers.
            if (type.items.front() == atoms_[kTypeDesktop]) entry.layer = kDesktopLayer;
            if (type.items.front() == atoms_[kTypeDock]) entry.layer = kDockLayer;
        }
        if (!opacity.items.empty())
            entry.alpha = static_cast<double>(opacity.items.front() & 0xffffffffUL) / 4294967295.0;

        if (client_ids_) entry.owner_pid = client_pid(display_, window);
        if (entry.owner_pid == 0 && !net_pid.items.empty()) {
            const unsigned long pid = net_pid.items.front() & 0xffffffffUL;
            entry.owner_pid = pid <= static_cast<unsigned long>(std::numeric_limits<std::int32_t>::max())
                                  ? static_cast<std::int32_t>(pid)
                                  : 0;
        }

        // WM_CLASS holds the instance name and the class name, each ended by a NUL.
        if (const auto nul = wm_class.bytes.find('\0'); nul != std::string::npos) {
            const std::string_view rest = std::string_view(wm_class.bytes).substr(nul + 1);
            entry.owner_name = latin1_to_utf8(rest.substr(0, rest.find('\0')));
        }
        if (entry.owner_name.empty()) entry.owner_name = process_name(entry.owner_pid);
        entry.title = property_text(display_, title, atoms_);
        return entry;
    }

private:
    Display *display_;
    Atoms atoms_;
    bool client_ids_;
};

}  // namespace

std::optional<std::vector<Xid>> top_level_windows(Connection &connection) {
    Display *display = connection.display();
    const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    std::vector<Xid> windows;
    bool listed = false;
    for (int screen = 0; screen < ScreenCount(display); ++screen) {
        const Window root = RootWindow(display, screen);
        const Property clients = read_property(display, root, client_list, XA_WINDOW);
        if (clients.state == Property::State::Read) {
            windows.insert(windows.end(), clients.items.begin(), clients.items.end());
            listed = true;
            continue;
        }
        Window root_return = None;
        Window parent = None;
        Window *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) continue;
        windows.insert(windows.end(), children, children + count);
        if (children) XFree(children);
        listed = true;
    }
    if (!listed) return std::nullopt;
    return windows;
}

std::vector<computer::WindowEntry> read_windows(Connection &connection, const std::vector<Xid> &xids) {
    WindowReader reader(connection);
    std::vector<computer::WindowEntry> entries;
    for (Xid xid : xids) {
        if (auto entry = reader.read(xid)) entries.push_back(std::move(*entry));
        connection.take_error();
    }
    return entries;
}

}  // namespace quorix::x11
