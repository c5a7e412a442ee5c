#pragma once

#include <QString>

// Hands a local file or folder to the desktop shell, which opens it with the
// program it associates with it (an installer runs, a folder shows in the
// file manager). Every such hand-over of the program (the update package,
// the transfer rows' files and folders) goes through current(), so that
// tests and CI install a launcher of their own that records the path and
// opens nothing.
class DesktopLauncher
{
public:
    virtual ~DesktopLauncher() = default;

    // True when the shell accepted the path.
    virtual bool openLocalFile(const QString &path);

    static DesktopLauncher &current();
    // Not owned; nullptr gives the desktop's own launcher back.
    static void setCurrent(DesktopLauncher *launcher);
};
