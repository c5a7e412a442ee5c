#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// The SOAP 1.2 messages of the ONVIF driver: envelopes, the WS-Security
// UsernameToken header with its PasswordDigest, the content type that
// carries the action, and the action and body of every command. Pure: no
// state, no sending. Every text put into a message is escaped, so a user
// name or token cannot change the document.
class OnvifSoap
{
public:
    struct Request
    {
        QString action; // SOAP action URI
        QByteArray body;
    };

    // "yyyy-MM-dd'T'HH:mm:ss'Z'": the form of Created and of the camera clock.
    static QString timeFormat();

    static QByteArray buildSoapEnvelope(const QByteArray &header, const QByteArray &body);
    // Draws a fresh 16-byte nonce; an empty created means the current UTC time.
    static QByteArray buildSecurityHeader(const QString &user, const QString &password, const QString &created);
    // Same with the nonce given (known-answer checks).
    static QByteArray buildSecurityHeader(const QString &user, const QString &password, const QString &created,
                                          const QByteArray &nonce);
    // Base64(SHA-1(nonce + created + password)), as the UsernameToken profile defines it.
    static QString passwordDigest(const QByteArray &nonce, const QString &created, const QString &password);
    static QByteArray drawNonce();
    // The camera's clock now: cameraUtc advanced by the local time elapsed
    // since syncLocal; empty when cameraUtc does not parse.
    static QString cameraNowText(const QString &cameraUtc, const QDateTime &syncLocal);
    static QString currentUtcText();
    static QString soapContentType(const QString &action);
    // The envelope as it may be logged: the security header (digest, nonce,
    // creation time) left out, so a log cannot be replayed at the camera.
    static QByteArray loggableEnvelope(const QByteArray &body);

    // GetSystemDateAndTime as the first message: declaration, no header.
    static QByteArray systemDateAndTimeMessage();
    static QString systemDateAndTimeAction();

    // Device and media actions by command name; nullopt for an unknown one.
    static std::optional<Request> deviceMediaRequest(const QString &command, int mediaFlavor);
    // Actions with one token argument (node, presets, status, encoder).
    static std::optional<Request> tokenRequest(const QString &command, const QString &token);
    // PTZ moves and stops; x, y and z are texts formatted by the caller.
    static std::optional<Request> ptzRequest(const QString &command, const QString &profileToken, const QString &x,
                                             const QString &y, const QString &z);
    // GotoPreset and RemovePreset take a token, SetPreset a name.
    static std::optional<Request> presetRequest(const QString &command, const QString &profileToken,
                                                const QString &value);

    // Imaging requests; the bodies use the imaging 2.0 namespace.
    static Request focusMoveContinuous(const QString &videoSourceToken, const QString &speed);
    static Request focusMoveRelative(const QString &videoSourceToken, const QString &distance);
    // The imaging Stop carries the video source alone, as the imaging schema
    // has it: it always stops the focus, and a strict camera refuses more.
    static Request focusStop(const QString &videoSourceToken);
    static Request imagingSettings(const QString &videoSourceToken);
    static Request setFocusMode(const QString &videoSourceToken, const QString &mode);
    static Request moveOptions(const QString &videoSourceToken);

    // "&", "<", ">", '"' and "'" as entities, "&" first.
    static QString xmlEscaped(const QString &text);
};
