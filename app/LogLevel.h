#pragma once

#include <QtGlobal>

// Process-wide log switch: main sets it to 1 for the whole run.
class LogLevel
{
public:
    int get() const { return m_level; }
    void set(int level) { m_level = level; }
    void reset() { m_level = 0; }

private:
    int m_level = 0;
};

// The single instance, created on first use (thread-safe).
LogLevel *logLevel();
