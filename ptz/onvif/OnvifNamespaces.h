/*
 * Compile-time constants for building requests, looking up service addresses and recognising reply
 * content. They are inline, so every translation unit that includes them shares one object, and as
 * QLatin1String they need no allocation until converted. Compare them as exact text: these URIs
 * are identifiers, not pages to fetch.
 */
#pragma once

#include <QLatin1String>

// The namespace URIs of the ONVIF services and of the SOAP and WS-Security
// standards, written in full once. Service dictionaries are keyed by them.
namespace onvifns {

inline constexpr QLatin1String soap12{"http://www.w3.org/2003/05/soap-envelope"};
inline constexpr QLatin1String device{"http://www.onvif.org/ver10/device/wsdl"};
inline constexpr QLatin1String media1{"http://www.onvif.org/ver10/media/wsdl"};
// The version belongs to each service separately: Media2 is ver20 here, while the common schema
// below stays ver10.
inline constexpr QLatin1String media2{"http://www.onvif.org/ver20/media/wsdl"};
inline constexpr QLatin1String ptz20{"http://www.onvif.org/ver20/ptz/wsdl"};
inline constexpr QLatin1String ptz10{"http://www.onvif.org/ver10/ptz/wsdl"};
inline constexpr QLatin1String imaging20{"http://www.onvif.org/ver20/imaging/wsdl"};
inline constexpr QLatin1String imaging10{"http://www.onvif.org/ver10/imaging/wsdl"};
inline constexpr QLatin1String events{"http://www.onvif.org/ver10/events/wsdl"};
inline constexpr QLatin1String deviceIO{"http://www.onvif.org/ver10/deviceIO/wsdl"};
inline constexpr QLatin1String schema{"http://www.onvif.org/ver10/schema"};

// Space URIs (attribute values, not namespaces).
inline constexpr QLatin1String fovSpace{"http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov"};
inline constexpr QLatin1String zoomGenericSpace{"http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace"};

// Elements such as Security and UsernameToken belong to this namespace; Created and Timestamp
// belong to wsu.
inline constexpr QLatin1String wsse{
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"};
inline constexpr QLatin1String wsu{
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"};
// Value of the Type attribute that marks a password element as holding a digest instead of the
// plain text.
inline constexpr QLatin1String passwordDigestType{
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest"};
inline constexpr QLatin1String base64EncodingType{
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary"};

} // namespace onvifns
