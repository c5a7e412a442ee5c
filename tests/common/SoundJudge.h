#pragma once

// What was heard against what was shown, for the sample export's tones
// (300 + 50 x (second % 20) Hz): the pictures with when each was shown, the
// recording of the sound server's monitor, and the verdict.

#include "tests/common/SoundServer.h"

#include <QList>
#include <QtGlobal>

namespace testsupport {

// The pictures handed to the view, with the steady ms they were shown at.
class PictureTimes
{
public:
    void shown(double wall, qint64 stamp) { m_shown.append({wall, stamp}); }
    qint64 last() const { return m_shown.isEmpty() ? 0 : m_shown.last().stamp; }
    // The picture on screen at a wall time; 0 before the first.
    qint64 stampAt(double wall) const;
    // When the picture first reached a time; -1 when it never did.
    double wallOf(qint64 stamp) const;

private:
    struct Shown
    {
        double wall;
        qint64 stamp;
    };
    QList<Shown> m_shown;
};

// The sample export's tone of the second holding ms (local time).
int toneOfSecond(qint64 ms);

struct WallSpan
{
    double from, to;
};

struct SoundVerdict
{
    int wrongMs = 0;        // sound whose tone is not of the picture's position (within 400 ms)
    int soundInSilence = 0; // sound inside the given spans
    // Each tone change against the moment its picture came on screen, ms
    // (sound late > 0), with the picture's time of the change; changes whose
    // picture and sound lie on either side of a silent span are left out.
    QList<double> offsets;
    QList<qint64> changeStamps;
};

SoundVerdict judgeSound(const SoundServer &server, const PictureTimes &pictures, const QList<WallSpan> &silent);

// The longest stretch without a tone between two wall times, ms.
double longestSilenceMs(const SoundServer &server, double fromWall, double toWall);

} // namespace testsupport
