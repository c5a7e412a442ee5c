#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

// Stands for the player controller where a scene test needs what the
// generated exports cannot give (midnight, no stream, odd alarm and marker
// items): answers what it is told and notes every call.
class ControllerStandIn : public QObject
{
    Q_OBJECT
public:
    int readMs = 0;
    QStringList streams;
    QStringList calls;
    QVariantList alarms, tags;

    Q_INVOKABLE int get_current_read_time_is_ms() { return readMs; }
    Q_INVOKABLE QStringList get_videostreams_list() { return streams; }
    Q_INVOKABLE void set_ztstream_reader_read_ms(qint64 ms) { calls << "ms " + QString::number(ms); }
    Q_INVOKABLE void set_ztstream_reader_read_timestamp(QString text) { calls << "timestamp " + text; }
    Q_INVOKABLE void set_playback_rate(int rate) { calls << "rate " + QString::number(rate); }
    Q_INVOKABLE void set_selected_videostream(int id) { calls << "stream " + QString::number(id); }
    Q_INVOKABLE void start_button() { calls << "start"; }
    Q_INVOKABLE void pause_button() { calls << "pause"; }
    Q_INVOKABLE QVariantList day_alarm_list_string() { return alarms; }
    Q_INVOKABLE QVariantList day_tags_list_string() { return tags; }
    Q_INVOKABLE void open_alarm_popup(QString path) { calls << "open " + path; }

signals:
    void dataChanged();
    void startRead();
    void timeChanged();
    void updateStreams();
};
