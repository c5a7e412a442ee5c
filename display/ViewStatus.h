#pragma once

#include <QString>

// What a video view shows besides its picture and what it has counted: the
// status text, the buffering state, the frame rates, the overlay items of
// the last frame and the hand-over counters. One record the view writes and
// its owner and the tests read (Canvas::status).
//
// Threads: GUI thread only.
struct ViewStatus
{
    // The status text of displayError, drawn over a dimmed (or black) image.
    bool statusShown = false;
    QString statusText;
    bool statusOpaque = false;
    // Reported by the display thread.
    bool bufferingActive = false;
    int bufferingPercent = -1;
    // Since the last stream start.
    bool firstFrameShown = false;
    bool firstImageLogged = false;
    // The dewarped flag as it was at the last accepted frame.
    bool frameIsDewarped = false;
    double fpsShown = 0;    // refreshed at most once per 1.101 s
    double fpsReceived = 0; // the last positive rate received
    QString overlayText;    // kept only while overlay items are enabled
    // Counters; they only grow.
    int createdCount = 0;
    int skippedCount = 0;
    int deletedFrames = 0;
    int releasedBuffers = 0;
};
