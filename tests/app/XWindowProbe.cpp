/*
 * Queries and drives another program's windows over its own Xlib connection. A caller finds a
 * window by title and passes the id to the other calls, which read its size hints or state or ask
 * it to close. With no open display, every query gives an empty or zero result. Windows may vanish
 * at any moment, so X errors are swallowed and the calls rely on returned statuses.
 */
#include "tests/app/XWindowProbe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

Display *dpy(void *d)
{
    return static_cast<Display *>(d);
}

QString windowName(Display *d, Window w)
{
    char *name = nullptr;
    // A window without a name gives an empty string. The bytes are read as Latin-1, so 0xE9
    // becomes "é".
    if (!XFetchName(d, w, &name) || !name)
        return {};
    const QString out = QString::fromLatin1(name);
    XFree(name);
    return out;
}

// The display goes away with the program under test; Xlib would otherwise
// end the test process when it notices.
void ignoreLostDisplay(Display *, void *) {}

// A window of the program can go between the listing of the windows and the
// question about one of them (the scene graph opens and closes a probe
// window at start): the request fails, which is no fault of the program.
int ignoreRequestError(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

XWindowProbe::XWindowProbe(const QByteArray &display)
{
    m_display = XOpenDisplay(display.constData());
    if (m_display)
        XSetIOErrorExitHandler(dpy(m_display), ignoreLostDisplay, nullptr);
    // This handler is shared by the whole process, not tied to this display, and stays in place
    // after the probe is gone.
    XSetErrorHandler(ignoreRequestError);
}

XWindowProbe::~XWindowProbe()
{
    disconnect();
}

// Resetting the pointer makes a second call, or the destructor after an explicit call, do nothing.
void XWindowProbe::disconnect()
{
    if (m_display)
        XCloseDisplay(dpy(m_display));
    m_display = nullptr;
}

unsigned long XWindowProbe::findWindow(const QString &title) const
{
    if (!m_display)
        return 0;
    Display *d = dpy(m_display);
    // Only direct children of the root are examined, so a window placed inside a window manager's
    // frame is not found by its own title.
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attrs;
        // The attributes come first: if the window has just gone, the call fails and its name is
        // not asked for. The first match ends the loop.
        if (XGetWindowAttributes(d, children[i], &attrs) && attrs.map_state == IsViewable &&
            windowName(d, children[i]) == title)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

QSize XWindowProbe::minimumSize(unsigned long window) const
{
    XSizeHints hints{};
    long supplied = 0;
    // The minimum fields count only when PMinSize is set; otherwise the result is an invalid
    // QSize.
    if (!m_display || !XGetWMNormalHints(dpy(m_display), window, &hints, &supplied) || !(hints.flags & PMinSize))
        return {};
    return QSize(hints.min_width, hints.min_height);
}

QStringList XWindowProbe::netWmState(unsigned long window) const
{
    if (!m_display)
        return {};
    Display *d = dpy(m_display);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const Atom property = XInternAtom(d, "_NET_WM_STATE", False);
    // The length is in 32-bit units, so at most 64 atoms are read. Xlib hands 32-bit items over as
    // longs, which is why the data can be read as an array of Atom.
    if (XGetWindowProperty(d, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) !=
            Success ||
        !data)
        return {};
    QStringList names;
    const Atom *atoms = reinterpret_cast<const Atom *>(data);
    for (unsigned long i = 0; i < count; ++i) {
        char *name = XGetAtomName(d, atoms[i]);
        names << QString::fromLatin1(name);
        XFree(name);
    }
    XFree(data);
    return names;
}

bool XWindowProbe::requestClose(unsigned long window) const
{
    if (!m_display)
        return false;
    Display *d = dpy(m_display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // This asks the program to close its window; it may still refuse or put a question first. True
    // therefore means only that the event was sent.
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, window, False, NoEventMask, &event) != 0;
    // Nothing here waits for a reply, so without the flush the event could stay in Xlib's buffer.
    XFlush(d);
    return sent;
}

QImage XWindowProbe::grabScreen() const
{
    if (!m_display)
        return {};
    Display *d = dpy(m_display);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attrs;
    XGetWindowAttributes(d, root, &attrs);
    XImage *image = XGetImage(d, root, 0, 0, unsigned(attrs.width), unsigned(attrs.height), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out(attrs.width, attrs.height, QImage::Format_RGB32);
    for (int y = 0; y < attrs.height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < attrs.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The shifts expect 8 bits per channel with red on top: 0x2A3B4C gives red 42, green
            // 59 and blue 76.
            line[x] = qRgb(int((pixel & image->red_mask) >> 16), int((pixel & image->green_mask) >> 8),
                           int(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return out;
}
