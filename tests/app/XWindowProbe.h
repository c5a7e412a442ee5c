#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// Looks at and pokes the top-level windows of another program on an X
// display, the way a window manager would. Xlib stays inside the .cpp so its
// macros do not meet Qt's or GoogleTest's.
class XWindowProbe
{
public:
    // Connects to `display` (XAUTHORITY must already point at its cookie).
    explicit XWindowProbe(const QByteArray &display);
    ~XWindowProbe();
    XWindowProbe(const XWindowProbe &) = delete;
    XWindowProbe &operator=(const XWindowProbe &) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // A viewable top-level window with this title; 0 when none.
    unsigned long findWindow(const QString &title) const;
    // The minimum size the window asks the window manager for (invalid when
    // it asks for none).
    QSize minimumSize(unsigned long window) const;
    // Names of the atoms in the window's _NET_WM_STATE.
    QStringList netWmState(unsigned long window) const;
    // Asks the window to close, as a window manager's close button does.
    bool requestClose(unsigned long window) const;
    // Closes the connection (before the display goes away).
    void disconnect();
    // The whole screen.
    QImage grabScreen() const;

private:
    void *m_display = nullptr;
};
