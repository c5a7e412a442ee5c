#pragma once

#include <QString>
#include <QtGlobal>

// Steps of the ONVIF initialisation chain: the reply each one waits for.
enum class InitState : qint32 {
    Idle = 0,
    DateTime = 1,
    Services = 2, // GetServices, or GetCapabilities after the fallback
    Profiles = 3,
    VideoSources = 4,
    Nodes = 5,
    Presets = 6,
    Status = 7,
    Ready = 8,
    Failed = 9,
};

// Where the ONVIF driver stands in its initialisation, and what follows from
// it: readiness and the "Probe:" label of the requests it sends on its own.
struct OnvifInitProgress
{
    InitState initState = InitState::Idle;
    bool initRequestPending = false;
    bool autoProbe = false;      // the driver runs its own chain
    bool authConfirmed = false;  // the camera accepted the credentials
    bool initialized = false;    // the chain ended well, or a probe cache was adopted
    bool userCommandSent = false; // a move, preset or focus request went out

    // Initialised and, when probing on its own, with the credentials accepted.
    bool isReady() const { return initialized && (!autoProbe || authConfirmed); }
    // "Probe:<command>" while probing on its own before any user command.
    QString commandLabel(const QString &command) const;
    // The command without a "Probe:" label.
    static QString withoutLabel(const QString &command);
};
