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
    // A fault whose code, reason or detail names a refused login.
    static bool isAuthFault(const SoapFault &fault);
    // A fault whose code, reason or detail names an unsupported action or service.
    static bool isNotSupportedFault(const SoapFault &fault);
};
