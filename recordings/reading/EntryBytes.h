#pragma once

#include <QByteArray>
#include <QFile>

// Reads the bytes of one frame-index entry from its open data file. An index
// may claim more bytes than the file holds past the offset: no more than
// what is there is asked for, so the claim never decides an allocation. The
// caller judges a short result against the entry's size with its own log
// line.
struct EntryBytes
{
    bool seeked = false; // the file is at the entry's offset
    qint64 got = 0;      // bytes read into the array, which holds exactly them

    static EntryBytes read(QFile &data, qint64 offset, qint64 size, QByteArray &bytes);
};
