#pragma once

#include <QString>

// What the fault reader found in one reply body.
struct SoapFault
{
    bool isFault = false;
    QString code;   // as the camera wrote it, prefix included
    QString reason; // the human-readable reason
    QString detail; // the first detail text, or the chain of code values

    // "[code] reason (Detail: detail)" with the empty parts left out; empty
    // when the body is no fault.
    QString displayText() const;
};
