/*
 * Waits for a number of emissions by testing the recorder's atomic count.
 */
#include "tests/common/SignalRecorder.h"

#include "tests/common/TestSupport.h"

namespace testsupport {

bool SignalRecorder::waitFor(int n, std::chrono::milliseconds timeout) const
{
    return waitUntil([&] { return count() >= n; }, timeout);
}

} // namespace testsupport
