#pragma once

#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <type_traits>

namespace testsupport {

// Records a signal that may be emitted on a worker thread. A direct
// connection stores each emission's arguments under a mutex and counts it in
// an atomic, so the test thread may read the count and the arguments while
// the worker still runs; a QSignalSpy read from the test thread would race
// with the worker's appends.
class SignalRecorder
{
public:
    template <typename Sender, typename Base, typename... Args>
    SignalRecorder(const Sender *sender, void (Base::*signal)(Args...))
    {
        QObject::connect(
            sender, signal, &m_context,
            [this](Args... args) { add({QVariant::fromValue(std::decay_t<Args>(args))...}); }, Qt::DirectConnection);
    }

    int count() const { return m_count.load(); }
    QList<QVariant> at(int i) const
    {
        QMutexLocker lock(&m_mutex);
        return m_emissions.value(i);
    }
    QList<QList<QVariant>> all() const
    {
        QMutexLocker lock(&m_mutex);
        return m_emissions;
    }
    // Runs the event loop until at least n emissions came.
    bool waitFor(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void add(const QList<QVariant> &args)
    {
        QMutexLocker lock(&m_mutex);
        m_emissions.append(args);
        m_count.fetch_add(1);
    }

    QObject m_context; // ends the connection with the recorder
    mutable QMutex m_mutex;
    QList<QList<QVariant>> m_emissions; // guarded by m_mutex
    std::atomic<int> m_count{0};
};

} // namespace testsupport
