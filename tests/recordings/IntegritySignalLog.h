#pragma once

#include "recordings/integrity/IntegrityCheck.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// The seven signals of one run, in the order they came, as short texts.
class IntegritySignalLog
{
public:
    explicit IntegritySignalLog(IntegrityCheck &check)
    {
        // Direct: recorded on the check thread as they are emitted, so the
        // test needs no event loop and sees the exact order.
        const auto direct = Qt::DirectConnection;
        QObject::connect(
            &check, &IntegrityCheck::hash_file_found, &check,
            [this](bool b) { add(QString("hash_file_found %1").arg(b)); }, direct);
        QObject::connect(
            &check, &IntegrityCheck::file_count, &check, [this](int n) { add(QString("file_count %1").arg(n)); },
            direct);
        QObject::connect(
            &check, &IntegrityCheck::start_check, &check, [this] { add("start_check"); }, direct);
        QObject::connect(
            &check, &IntegrityCheck::file_count_check, &check,
            [this](bool b) { add(QString("file_count_check %1").arg(b)); }, direct);
        QObject::connect(
            &check, &IntegrityCheck::begin_check_file, &check, [this](const QString &f) { add("begin " + f); }, direct);
        QObject::connect(
            &check, &IntegrityCheck::end_check_file, &check,
            [this](const QString &f, bool ok) { add(QString("end %1 %2").arg(f).arg(ok)); }, direct);
        QObject::connect(
            &check, &IntegrityCheck::end_check, &check, [this](bool b) { add(QString("end_check %1").arg(b)); },
            direct);
    }
    QStringList events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }

private:
    void add(const QString &e)
    {
        QMutexLocker lock(&m_mutex);
        m_events << e;
    }
    mutable QMutex m_mutex;
    QStringList m_events; // guarded by m_mutex
};

// The signals of a pass in which every named entry matches; total is the
// manifest's length when it lists more entries than are named.
inline QStringList passingEvents(const QStringList &names, qsizetype total = -1)
{
    QStringList e = {QString("hash_file_found 1"), QString("file_count %1").arg(total < 0 ? names.size() : total),
                     "start_check", "file_count_check 1"};
    for (const QString &n : names)
        e << "begin " + n << "end " + n + " 1";
    return e << "end_check 1";
}
