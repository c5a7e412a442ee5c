#pragma once

#include <QtGlobal>

#include <atomic>

// Process-wide log switch: main sets it to 1 for the whole run. Every thread
// that logs reads it, so it is an atomic.
class LogLevel
{
public:
    int get() const { return m_level.load(std::memory_order_relaxed); }
    void set(int level) { m_level.store(level, std::memory_order_relaxed); }
    void reset() { m_level.store(0, std::memory_order_relaxed); }

private:
    std::atomic<int> m_level{0};
};

// The single instance, created on first use (thread-safe).
LogLevel *logLevel();
