/*
 * Backs the PTZ gesture timers with Qt ones, so timeouts arrive through the event loop of the
 * thread that made them. Functions handed in run from there, not inside the starting call.
 */
#include "display/PtzTimers.h"

#include <QTimer>

namespace {

class QtTimer final : public PtzTimers::Timer
{
public:
    QtTimer()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Read at each timeout, so onTimeout may be set or replaced after make(); while it is
            // empty, a timeout does nothing.
            if (onTimeout)
                onTimeout();
        });
    }
    void setInterval(int ms) override { m_timer.setInterval(ms); }
    void setSingleShot(bool on) override { m_timer.setSingleShot(on); }
    void start() override { m_timer.start(); }
    void start(int ms) override { m_timer.start(ms); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<PtzTimers::Timer> PtzTimers::make()
{
    return std::make_unique<QtTimer>();
}

void PtzTimers::after(int ms, QObject *context, std::function<void()> fn)
{
    QTimer::singleShot(ms, context, std::move(fn));
}

PtzTimers &PtzTimers::system()
{
    static PtzTimers timers;
    return timers;
}
