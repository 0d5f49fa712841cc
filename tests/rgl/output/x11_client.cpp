/*
 * Wraps one Xlib display connection for tests that drive another program's windows: finding a
 * window by name anywhere under the root, polling until it appears or disappears, and reading its
 * name, size and pixels. It can also ask the window to close, or cover it briefly so its owner
 * must redraw. Every query goes through Connection::checked, which syncs with the server around
 * the call. That way a protocol error recorded by the process-wide handler installed in open
 * belongs to that one call and becomes a false or empty result. grab turns each server pixel into
 * RGBA using the colour masks of the window's visual.
 */
#include "x11_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rgl::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Xlib's error handler is process-wide; it records instead of exiting.
std::atomic<int> lastXError{0};

// open installs this for the whole process. Returning 0 lets Xlib carry on instead of exiting, and
// the error code is left for checked to read.
int recordXError(Display*, XErrorEvent* event) {
    lastXError = event->error_code;
    return 0;
}

// Returns the shift and width of a colour mask (0xff0000 gives 16 and 8).
void maskShape(unsigned long mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    // A zero mask leaves both at 0, which channel turns into a 0 channel; without this return the
    // first loop would never end.
    if (mask == 0) return;
    while ((mask & 1) == 0) mask >>= 1, ++shift;
    while ((mask & 1) != 0) mask >>= 1, ++bits;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    int shift = 0, bits = 0;
    maskShape(mask, shift, bits);
    // A visual lacking this channel gives 0 instead of dividing by a max of 0 below.
    if (bits == 0) return 0;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long max = (1ul << bits) - 1;
    // This scales the field to 0..255 with rounding. For a 5-bit field, max is 31: a value of 16
    // gives (16*255+15)/31 = 132, and 31 gives 255.
    return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
}

}  // namespace

// Owns the display and closes it on destruction, so the connection lives exactly as long as the
// X11Client holding it.
struct X11Client::Connection {
    Display* display = nullptr;
    ~Connection() {
        if (display != nullptr) XCloseDisplay(display);
    }

    // Runs an Xlib call and reports whether it raised a protocol error.
    template <typename F>
    bool checked(F&& call) {
        // The first sync flushes earlier requests so that their errors arrive before lastXError is
        // cleared. The second waits for this call's replies, because Xlib reports errors
        // asynchronously. Without either sync, an error could be charged to the wrong call.
        XSync(display, False);
        lastXError = 0;
        call();
        XSync(display, False);
        return lastXError == 0;
    }

    std::string windowName(Window window) {
        std::string result;
        // The checked result is ignored here: a window that vanished mid-way just leaves result
        // empty.
        checked([&] {
            const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
            const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length is in 32-bit units, so at most 4096 bytes of the name are read. A
            // property of another type comes back with that type, which is why type and format are
            // tested before the bytes are taken.
            if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format,
                                   &count, &after, &data) == Success &&
                data != nullptr) {
                if (type == utf8 && format == 8) {
                    result.assign(reinterpret_cast<char*>(data), count);
                }
                XFree(data);
            }
            // Falls back to WM_NAME when _NET_WM_NAME is missing, has another type, or is empty.
            if (result.empty()) {
                char* name = nullptr;
                if (XFetchName(display, window, &name) != 0 && name != nullptr) {
                    result = name;
                    XFree(name);
                }
            }
        });
        return result;
    }

    bool viewable(Window window) {
        XWindowAttributes attributes;
        Status status = 0;
        const bool ok =
            checked([&] { status = XGetWindowAttributes(display, window, &attributes); });
        // A status of 0 means the request failed. Only IsViewable counts, so an unmapped window,
        // or one with an unmapped ancestor, reads as not viewable.
        return ok && status != 0 && attributes.map_state == IsViewable;
    }

    // A depth-first search that tests the window itself before its children, taking the children
    // in the order XQueryTree lists them. The first match found is returned, and 0 means none.
    Window find(Window under, const std::string& name) {
        // A name match needs the window to be viewable. An unmapped window with the name is
        // skipped, but its descendants are still searched.
        if (viewable(under) && windowName(under).find(name) != std::string::npos) return under;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Status status = 0;
        // A window destroyed after its parent was listed makes this query fail. That branch then
        // yields 0, and the caller's loop goes on with the siblings.
        if (!checked(
                [&] { status = XQueryTree(display, under, &root, &parent, &children, &count); }) ||
            status == 0) {
            return 0;
        }
        // The ids are copied out so the Xlib array can be freed before recursing.
        std::vector<Window> list(children, children + count);
        if (children != nullptr) XFree(children);
        for (Window child : list) {
            if (const Window found = find(child, name)) return found;
        }
        return 0;
    }
};

X11Client::X11Client(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

X11Client::~X11Client() = default;

std::unique_ptr<X11Client> X11Client::open(const std::string& display, std::string& error) {
    auto connection = std::make_unique<Connection>();
    // An empty string passes null, which makes Xlib use $DISPLAY.
    connection->display = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (connection->display == nullptr) {
        error = "cannot open X display '" + display + "'";
        return nullptr;
    }
    // Installed only after a successful connect. It replaces the handler for the whole process and
    // stays installed after this client is destroyed.
    XSetErrorHandler(recordXError);
    return std::unique_ptr<X11Client>(new X11Client(std::move(connection)));
}

WindowId X11Client::findWindow(const std::string& name) {
    return connection_->find(DefaultRootWindow(connection_->display), name);
}

// The deadline is checked only after a search, so even a zero timeout makes one attempt.
WindowId X11Client::waitForWindow(const std::string& name, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const WindowId found = findWindow(name)) return found;
        if (Clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool X11Client::isViewable(WindowId window) { return connection_->viewable(window); }

// A destroyed window also counts as gone, because viewable fails on it.
bool X11Client::waitUntilGone(WindowId window, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (!isViewable(window)) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string X11Client::name(WindowId window) { return connection_->windowName(window); }

// width and height are left unchanged when the window does not exist.
bool X11Client::size(WindowId window, int& width, int& height) {
    XWindowAttributes attributes;
    Status status = 0;
    if (!connection_->checked(
            [&] { status = XGetWindowAttributes(connection_->display, window, &attributes); }) ||
        status == 0) {
        return false;
    }
    width = attributes.width;
    height = attributes.height;
    return true;
}

// Existence and mapping are checked first so each case gets its own message. The whole window is
// then read as a ZPixmap, which XGetPixel decodes.
bool X11Client::grab(WindowId window, Image& image, std::string& error) {
    Display* display = connection_->display;
    XWindowAttributes attributes;
    Status status = 0;
    if (!connection_->checked(
            [&] { status = XGetWindowAttributes(display, window, &attributes); }) ||
        status == 0) {
        error = "window " + std::to_string(window) + " does not exist";
        return false;
    }
    if (attributes.map_state != IsViewable) {
        error = "window " + std::to_string(window) + " is not viewable";
        return false;
    }
    XImage* pixels = nullptr;
    // The checked result is not used; a failed XGetImage shows up as the null pointer tested next.
    connection_->checked([&] {
        pixels = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                           unsigned(attributes.height), AllPlanes, ZPixmap);
    });
    if (pixels == nullptr) {
        error = "XGetImage failed on window " + std::to_string(window);
        return false;
    }
    // The masks of the window's visual say where red, green and blue sit in each pixel; channel
    // scales each one to 8 bits.
    const Visual* visual = attributes.visual;
    Image out(attributes.width, attributes.height);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            const unsigned long pixel = XGetPixel(pixels, x, y);
            std::uint8_t* p = out.pixel(x, y);
            p[0] = channel(pixel, visual->red_mask);
            p[1] = channel(pixel, visual->green_mask);
            p[2] = channel(pixel, visual->blue_mask);
            // Alpha is set opaque because these pixels carry none.
            p[3] = 255;
        }
    }
    XDestroyImage(pixels);
    image = std::move(out);
    return true;
}

// WM_PROTOCOLS is read first because only a client listing WM_DELETE_WINDOW there takes part in
// that protocol.
bool X11Client::requestClose(WindowId window, std::string& error) {
    Display* display = connection_->display;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* list = nullptr;
    int count = 0;
    bool supported = false;
    connection_->checked([&] {
        if (XGetWMProtocols(display, window, &list, &count) != 0) {
            for (int i = 0; i < count; ++i) supported = supported || list[i] == deleteWindow;
            XFree(list);
        }
    });
    if (!supported) {
        error = "window " + std::to_string(window) + " does not accept WM_DELETE_WINDOW";
        return false;
    }
    // This is a ClientMessage of type WM_PROTOCOLS. With format 32, data.l holds longs: the
    // WM_DELETE_WINDOW atom first, then the timestamp.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    // An empty event mask sends the event to the client that created the window.
    if (!connection_->checked([&] { XSendEvent(display, window, False, NoEventMask, &event); })) {
        error = "cannot send WM_DELETE_WINDOW to window " + std::to_string(window);
        return false;
    }
    return true;
}

bool X11Client::cover(WindowId window, std::chrono::milliseconds duration, std::string& error) {
    Display* display = connection_->display;
    int width = 0, height = 0;
    if (!size(window, width, height)) {
        error = "window " + std::to_string(window) + " does not exist";
        return false;
    }
    const Window root = DefaultRootWindow(display);
    int x = 0, y = 0;
    Window child = 0;
    // The window's origin is converted to root coordinates so that the cover lies exactly over it.
    XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
    const unsigned long white = WhitePixel(display, DefaultScreen(display));
    XSetWindowAttributes attributes{};
    // override_redirect keeps a window manager from placing or decorating the cover.
    attributes.override_redirect = True;
    attributes.background_pixel = white;
    const Window lid =
        XCreateWindow(display, root, x, y, unsigned(width), unsigned(height), 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    // The cover is mapped on top, and the sync puts it on screen before the wait starts. The sync
    // after the destroy makes sure the server has removed it before this returns.
    XMapRaised(display, lid);
    XSync(display, False);
    std::this_thread::sleep_for(duration);
    XDestroyWindow(display, lid);
    XSync(display, False);
    return true;
}

}  // namespace rgl::testing
