#pragma once

#include <functional>
#include <memory>

class QObject;

// The timers of the view's PTZ gestures: the repeating hold tick, the wheel
// block, the click delay, the security stop and the delayed retries. The
// program uses Qt timers on the GUI thread; tests give timers they fire
// themselves, so that a gesture's whole schedule runs at once and exactly.
class PtzTimers
{
public:
    // One timer; its timeout runs `onTimeout`.
    class Timer
    {
    public:
        virtual ~Timer() = default;
        virtual void setInterval(int ms) = 0;
        virtual void setSingleShot(bool on) = 0;
        // (Re)starts with the interval set, or with ms.
        virtual void start() = 0;
        virtual void start(int ms) = 0;
        virtual void stop() = 0;
        virtual bool isActive() const = 0;

        std::function<void()> onTimeout;
    };

    virtual ~PtzTimers() = default;
    virtual std::unique_ptr<Timer> make();
    // Runs fn once after ms, unless context has gone by then.
    virtual void after(int ms, QObject *context, std::function<void()> fn);

    // The timers of the program.
    static PtzTimers &system();
};
