#pragma once

#include "app/DesktopLauncher.h"

#include <QStringList>

namespace testsupport {

// While it lives, the files and folders the program hands to the desktop are
// recorded here (and accepted or refused as told) instead of being opened.
class RecordingLauncher : public DesktopLauncher
{
public:
    RecordingLauncher() { DesktopLauncher::setCurrent(this); }
    ~RecordingLauncher() override { DesktopLauncher::setCurrent(nullptr); }
    RecordingLauncher(const RecordingLauncher &) = delete;
    RecordingLauncher &operator=(const RecordingLauncher &) = delete;
    bool openLocalFile(const QString &path) override
    {
        paths << path;
        return accept;
    }
    QStringList paths;
    bool accept = true;
};

} // namespace testsupport
