#pragma once

#include "ptz/onvif/SoapFault.h"

#include <QString>

// Reads SOAP 1.1 and 1.2 faults out of a reply body with a streaming reader;
// a body that is no XML but names a known cause (an HTML error page saying
// "Unauthorized") still counts as a fault. Keeps no state; any thread.
class SoapFaultParser
{
public:
    static SoapFault parse(const QString &body);
    // The quick test parse() begins with.
    static bool looksLikeFault(const QString &body);
};
