#include "app/base/LogLevel.h"

LogLevel *logLevel()
{
    // Function-local static: initialisation is serialised by the compiler,
    // and the object is never released.
    static LogLevel *instance = new LogLevel;
    return instance;
}
