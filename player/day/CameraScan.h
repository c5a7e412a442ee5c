#pragma once

#include "recordings/format/CameraNameTable.h"

#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What the camera scan of one day produces on the thread pool; handed to
// the GUI thread by value.
struct CameraScanResult
{
    CameraNameTable cameras;
    QList<QFileInfo> video, alarm, tag, audio, preview;
    QStringList cameraNames;
    QString errorMessage; // empty when the scan succeeded
};

namespace CameraScan {

// Scans the day folder root/date: its camera lists (writing the day's
// "index.ztnfo" when it had to merge them), its five lists from the day
// index when the index is up to date, else asks for the index to be made
// again through regenerate (called on the scanning thread).
CameraScanResult scan(const QString &date, const QString &root, const std::function<void()> &regenerate);

// Fills the five lists from the day index when its recorded tree digest is
// the folder's; false (lists empty) when the index is missing or stale.
bool dayListsFromIndex(const QString &dayFolder, CameraScanResult &result);

} // namespace CameraScan
