#pragma once

#include <QFileInfo>
#include <QList>

// The media files of one day, sorted by kind, each list in folder then name
// order.
struct DayMediaLists
{
    QFileInfoList video;   // .ztvideo with a non-empty .ztseek twin
    QFileInfoList alarm;   // .jpg that are not previews
    QFileInfoList tag;     // .zttag
    QFileInfoList audio;   // .ztaudio with a non-empty .ztaudioseek twin
    QFileInfoList preview; // *_preview.jpg, *_videopreview.jpg

    void clear()
    {
        video.clear();
        alarm.clear();
        tag.clear();
        audio.clear();
        preview.clear();
    }
};
