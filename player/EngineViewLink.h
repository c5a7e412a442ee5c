#pragma once

#include <QMetaObject>

class Canvas;
class ZTStreamReadAndControl;

// The playback engine's pictures reach the video view through two queued
// connections: a frame is shown on a later turn of the event loop, and its
// buffer is released after it, in order.
struct EngineViewLink
{
    QMetaObject::Connection frames;
    QMetaObject::Connection releases;

    static EngineViewLink connect(ZTStreamReadAndControl *engine, Canvas *view);
    void disconnect();
};
