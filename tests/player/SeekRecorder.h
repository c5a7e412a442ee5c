#pragma once

#include <QObject>
#include <QStringList>

// Stands for the player controller where a scene test only needs to see the
// seeks a scene asks for (context property "videoWidget").
class SeekRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList seeks;
    Q_INVOKABLE void set_ztstream_reader_read_timestamp(QString timestamp) { seeks.append(timestamp); }
};
