#pragma once

// The integer arguments of the drivers' focus operations.
enum class FocusMode : int {
    Unspecified = 0,
    Auto = 1,   // "AUTO"
    Manual = 2, // "MANUAL"
};

// Near is "NEAR"; every other value but None counts as far ("FAR").
enum class FocusDirection : int {
    None = 0,
    Near = 1,
    Far = 2,
};
