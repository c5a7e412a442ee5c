#pragma once

#include <QString>

// Hands a local file to the desktop shell, which opens it with the program
// it associates with the file (an installer runs). Every such hand-over of
// the program goes through current(), so that tests and CI install a
// launcher of their own that records the path and opens nothing.
class DesktopLauncher
{
public:
    virtual ~DesktopLauncher() = default;

    // True when the shell accepted the file.
    virtual bool openLocalFile(const QString &path);

    static DesktopLauncher &current();
    // Not owned; nullptr gives the desktop's own launcher back.
    static void setCurrent(DesktopLauncher *launcher);
};
