/*
 * Builds each request by joining strings: small helpers escape a value, wrap it in an element and
 * pair the finished body with its action URI. The command functions compare a name with a fixed
 * list and return a Request whose body is still bare. That body goes through buildSoapEnvelope(),
 * together with a header such as the one from buildSecurityHeader(), and the action travels in the
 * content type from soapContentType(). The element names, prefixes and namespaces have to agree
 * with each other, since nothing here checks the resulting XML.
 */
#include "ptz/onvif/OnvifSoap.h"

#include "ptz/onvif/OnvifNamespaces.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace {

// The operation is appended to the service namespace after a slash, so ptz20 with "Stop" gives the
// ptz20 text followed by "/Stop".
QString action(QLatin1String ns, const char *operation)
{
    return QString(ns) + QLatin1Char('/') + QLatin1String(operation);
}

// <name>escaped text</name>
QString textElement(const QString &name, const QString &text)
{
    // Both values go in through one arg() call, so a "%1" inside the text stays as it is and is
    // not taken for a place marker. Only the text is escaped; the name must already be a valid
    // element name.
    return QStringLiteral("<%1>%2</%1>").arg(name, OnvifSoap::xmlEscaped(text));
}

// <name xmlns="ns">children</name>, or the empty-element form.
QString withDefaultNs(const char *name, QLatin1String ns, const QString &children = QString())
{
    // The children are inserted as markup, so values inside them must be escaped beforehand, as
    // textElement() does. Children without a prefix inherit this default namespace, which is why
    // ProfileToken or NodeToken can be written bare.
    if (children.isEmpty())
        return QStringLiteral("<%1 xmlns=\"%2\"/>").arg(QLatin1String(name), ns);
    return QStringLiteral("<%1 xmlns=\"%2\">%3</%1>").arg(QLatin1String(name), ns, children);
}

// <PanTilt x=".." y=".." [space=".."] xmlns="schema"/>
QString panTilt(const QString &x, const QString &y, QLatin1String space = {})
{
    QString attrs = QStringLiteral("x=\"%1\" y=\"%2\"").arg(OnvifSoap::xmlEscaped(x), OnvifSoap::xmlEscaped(y));
    // With no space given the attribute is left out, and ONVIF then applies the default coordinate
    // space of the PTZ configuration.
    if (!space.isEmpty())
        attrs += QStringLiteral(" space=\"%1\"").arg(space);
    // The schema namespace is declared again here because the element sits inside one whose
    // default is the PTZ namespace and would otherwise inherit that.
    return QStringLiteral("<PanTilt %1 xmlns=\"%2\"/>").arg(attrs, onvifns::schema);
}

// Zoom has one axis, and its value is sent as x although the callers name it z.
QString zoom(const QString &z, QLatin1String space = {})
{
    QString attrs = QStringLiteral("x=\"%1\"").arg(OnvifSoap::xmlEscaped(z));
    if (!space.isEmpty())
        attrs += QStringLiteral(" space=\"%1\"").arg(space);
    return QStringLiteral("<Zoom %1 xmlns=\"%2\"/>").arg(attrs, onvifns::schema);
}

// The conversion to UTF-8 happens here once, matching the charset that soapContentType()
// announces.
OnvifSoap::Request request(QString soapAction, const QString &body)
{
    return OnvifSoap::Request{std::move(soapAction), body.toUtf8()};
}

// <p:name xmlns:p="ns"><p:ConfigurationToken>token</p:ConfigurationToken></p:name>
QString prefixedTokenBody(const char *name, const QString &token)
{
    // The trt prefix of the token element is bound by the outer element, so the two must keep the
    // same prefix.
    return QStringLiteral("<trt:%1 xmlns:trt=\"%2\">%3</trt:%1>")
        .arg(QLatin1String(name), onvifns::media1, textElement(QStringLiteral("trt:ConfigurationToken"), token));
}

} // namespace

QString OnvifSoap::timeFormat()
{
    // The quoted T and Z are plain characters to Qt: Z neither converts nor marks a time zone. The
    // text is therefore correct only when the value formatted with it is already in UTC.
    return QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'");
}

QString OnvifSoap::xmlEscaped(const QString &text)
{
    // The ampersand has to be replaced first, because the later replacements add ampersands of
    // their own. "a<b" becomes "a&lt;b"; with the ampersand last it would end up as "a&amp;lt;b".
    QString out = text;
    out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return out;
}

// Header and body are inserted unchanged, so both must be well-formed UTF-8 XML. The prefix s must
// stay bound to SOAP 1.2 here, because the security header uses it in s:mustUnderstand without
// declaring it.
QByteArray OnvifSoap::buildSoapEnvelope(const QByteArray &header, const QByteArray &body)
{
    QByteArray out;
    out += "<s:Envelope xmlns:s=\"";
    out += QByteArray(onvifns::soap12.data(), onvifns::soap12.size());
    out += "\"><s:Header>";
    out += header;
    out += "</s:Header><s:Body>";
    out += body;
    out += "</s:Body></s:Envelope>";
    return out;
}

QByteArray OnvifSoap::drawNonce()
{
    QByteArray nonce(16, Qt::Uninitialized);
    // The bytes start uninitialized, and the loop writes each of them. A 32-bit draw from the
    // system generator is shifted right by 24, which keeps its top 8 bits: 0xAB123456 gives 0xAB.
    for (char &byte : nonce)
        byte = char(QRandomGenerator::system()->generate() >> 24);
    return nonce;
}

QString OnvifSoap::passwordDigest(const QByteArray &nonce, const QString &created, const QString &password)
{
    // The hash takes the raw nonce bytes, not their Base64 text, followed directly by the other
    // two parts without separators. The camera repeats this sum, so order and encoding must not
    // change.
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(nonce);
    sha1.addData(created.toUtf8());
    sha1.addData(password.toUtf8());
    return QString::fromLatin1(sha1.result().toBase64());
}

QString OnvifSoap::currentUtcText()
{
    return QDateTime::currentDateTimeUtc().toString(timeFormat());
}

QByteArray OnvifSoap::buildSecurityHeader(const QString &user, const QString &password, const QString &created)
{
    // The nonce is drawn anew for each call, so two headers for the same user and time still carry
    // different digests.
    return buildSecurityHeader(user, password, created, drawNonce());
}

QByteArray OnvifSoap::buildSecurityHeader(const QString &user, const QString &password, const QString &created,
                                          const QByteArray &nonce)
{
    // The time is settled once, because the same text goes into the digest and into wsu:Created.
    // Reading the clock twice could give two different seconds, and the camera would then compute
    // another digest and refuse the login.
    const QString when = created.isEmpty() ? currentUtcText() : created;
    const QString header =
        QStringLiteral("<wsse:Security s:mustUnderstand=\"1\" xmlns:wsse=\"%1\" xmlns:wsu=\"%2\"><wsse:UsernameToken>")
            .arg(onvifns::wsse, onvifns::wsu) +
        textElement(QStringLiteral("wsse:Username"), user) +
        QStringLiteral("<wsse:Password Type=\"%1\">%2</wsse:Password>")
            .arg(onvifns::passwordDigestType, passwordDigest(nonce, when, password)) +
        QStringLiteral("<wsse:Nonce EncodingType=\"%1\">%2</wsse:Nonce>")
            .arg(onvifns::base64EncodingType, QString::fromLatin1(nonce.toBase64())) +
        textElement(QStringLiteral("wsu:Created"), when) + QStringLiteral("</wsse:UsernameToken></wsse:Security>");
    return header.toUtf8();
}

QString OnvifSoap::cameraNowText(const QString &cameraUtc, const QDateTime &syncLocal)
{
    // The Z in the format is a literal, so the parsed value counts as local time although its
    // digits are UTC.
    const QDateTime parsed = QDateTime::fromString(cameraUtc, timeFormat());
    if (!parsed.isValid())
        return QString();
    // Date and time are taken over digit by digit and labelled UTC. Converting with toUTC()
    // instead would shift the clock by the local offset.
    const QDateTime camera(parsed.date(), parsed.time(), Qt::UTC);
    // Without a valid sync time the camera's text is returned unadvanced. Otherwise a camera time
    // of 10:00:00 synced 90 seconds ago gives 10:01:30.
    const qint64 elapsed = syncLocal.isValid() ? syncLocal.msecsTo(QDateTime::currentDateTime()) : 0;
    return camera.addMSecs(elapsed).toString(timeFormat());
}

QString OnvifSoap::soapContentType(const QString &soapAction)
{
    // SOAP 1.2 carries the action as a parameter of the media type, where SOAP 1.1 had a separate
    // SOAPAction header. The action is inserted unescaped between quotes.
    return QStringLiteral("application/soap+xml; charset=utf-8; action=\"%1\"").arg(soapAction);
}

QByteArray OnvifSoap::loggableEnvelope(const QByteArray &body)
{
    // The Header element remains but is empty. The body is kept as given, including its profile or
    // preset tokens.
    return buildSoapEnvelope(QByteArray(), body);
}

QByteArray OnvifSoap::systemDateAndTimeMessage()
{
    // This message does not go through buildSoapEnvelope() and has no Header element at all. It
    // needs no Created time, so it can be sent before the camera's clock is known.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                          "<s:Envelope xmlns:s=\"%1\">\n"
                          "  <s:Body>\n"
                          "    <GetSystemDateAndTime xmlns=\"%2\"/>\n"
                          "  </s:Body>\n"
                          "</s:Envelope>")
        .arg(onvifns::soap12, onvifns::device)
        .toUtf8();
}

QString OnvifSoap::systemDateAndTimeAction()
{
    return action(onvifns::device, "GetSystemDateAndTime");
}

std::optional<OnvifSoap::Request> OnvifSoap::deviceMediaRequest(const QString &command, int mediaFlavor)
{
    // The operation name serves twice, as the end of the action and as the body element, so the
    // two cannot drift apart.
    const auto simple = [](QLatin1String ns, const char *operation, const QString &children = QString()) {
        return request(action(ns, operation), withDefaultNs(operation, ns, children));
    };
    if (command == QLatin1String("GetSystemDateAndTime"))
        return simple(onvifns::device, "GetSystemDateAndTime");
    if (command == QLatin1String("GetCapabilities"))
        return simple(onvifns::device, "GetCapabilities", QStringLiteral("<Category>All</Category>"));
    if (command == QLatin1String("GetServices"))
        return simple(onvifns::device, "GetServices", QStringLiteral("<IncludeCapability>false</IncludeCapability>"));
    if (command == QLatin1String("GetDeviceInformation"))
        return simple(onvifns::device, "GetDeviceInformation");
    if (command == QLatin1String("GetVideoSources"))
        return simple(onvifns::media1, "GetVideoSources");
    // This test must stay ahead of the plain GetProfiles one below, which would otherwise catch
    // flavor 2 as well. Any other flavor, including 0, falls through to Media1. No other command
    // here looks at the flavor.
    if (command == QLatin1String("GetProfiles") && mediaFlavor == 2)
        return request(action(onvifns::media2, "GetProfiles"),
                       QStringLiteral("<tr2:GetProfiles xmlns:tr2=\"%1\"/>").arg(onvifns::media2));
    if (command == QLatin1String("GetProfiles"))
        return simple(onvifns::media1, "GetProfiles");
    if (command == QLatin1String("GetNodes"))
        return simple(onvifns::ptz20, "GetNodes");
    if (command == QLatin1String("GetScopes"))
        return simple(onvifns::device, "GetScopes");
    return std::nullopt;
}

std::optional<OnvifSoap::Request> OnvifSoap::tokenRequest(const QString &command, const QString &token)
{
    const auto ptzWith = [&token](const char *operation, const char *element) {
        return request(action(onvifns::ptz20, operation),
                       withDefaultNs(operation, onvifns::ptz20, textElement(QLatin1String(element), token)));
    };
    // The command is plural but asks for a single node: with a token GetNodes becomes GetNode,
    // while deviceMediaRequest() sends the real GetNodes without one.
    if (command == QLatin1String("GetNodes"))
        return ptzWith("GetNode", "NodeToken");
    if (command == QLatin1String("GetPresets"))
        return ptzWith("GetPresets", "ProfileToken");
    if (command == QLatin1String("GetStatus"))
        return ptzWith("GetStatus", "ProfileToken");
    // The encoder requests use the Media1 namespace whatever flavor is chosen, and the token here
    // is that of an encoder configuration, not of a profile.
    if (command == QLatin1String("GetVideoEncoderConfiguration"))
        return request(action(onvifns::media1, "GetVideoEncoderConfiguration"),
                       prefixedTokenBody("GetVideoEncoderConfiguration", token));
    if (command == QLatin1String("GetVideoEncoderConfigurationOptions"))
        return request(action(onvifns::media1, "GetVideoEncoderConfigurationOptions"),
                       prefixedTokenBody("GetVideoEncoderConfigurationOptions", token));
    return std::nullopt;
}

std::optional<OnvifSoap::Request> OnvifSoap::ptzRequest(const QString &command, const QString &profileToken,
                                                        const QString &x, const QString &y, const QString &z)
{
    // The profile token leads every PTZ body, since the schema fixes the order of the child
    // elements.
    const QString profile = textElement(QStringLiteral("ProfileToken"), profileToken);
    const auto ptz = [&profile](const char *operation, const QString &rest) {
        return request(action(onvifns::ptz20, operation), withDefaultNs(operation, onvifns::ptz20, profile + rest));
    };
    // Translation, Position and Velocity have no prefix and so belong to the PTZ namespace of the
    // operation around them.
    const auto in = [](const char *wrapper, const QString &children) {
        return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(wrapper), children);
    };
    // The command names are the driver's own; several of them map to the same ONVIF operation and
    // differ in the axes and the space they send. Here x and y are sent in the field-of-view
    // space.
    if (command == QLatin1String("PanTilt_RelativeMoveFov"))
        return ptz("RelativeMove", in("Translation", panTilt(x, y, onvifns::fovSpace)));
    if (command == QLatin1String("Area_RelativeMoveFov"))
        return ptz("RelativeMove",
                   in("Translation", panTilt(x, y, onvifns::fovSpace) + zoom(z, onvifns::zoomGenericSpace)));
    // Gives the same request as tokenRequest() with GetStatus; x, y and z are ignored.
    if (command == QLatin1String("Area_GetStatus"))
        return ptz("GetStatus", QString());
    // An axis that is not part of the command is left out rather than sent as zero.
    if (command == QLatin1String("PanTilt_RelativeMove"))
        return ptz("RelativeMove", in("Translation", panTilt(x, y)));
    if (command == QLatin1String("Zoom_RelativeMove"))
        return ptz("RelativeMove", in("Translation", zoom(z)));
    if (command == QLatin1String("AbsoluteMove"))
        return ptz("AbsoluteMove", in("Position", panTilt(x, y) + zoom(z)));
    if (command == QLatin1String("PanTilt_ContinuousMove"))
        return ptz("ContinuousMove", in("Velocity", panTilt(x, y)));
    if (command == QLatin1String("Zoom_ContinuousMove"))
        return ptz("ContinuousMove", in("Velocity", zoom(z)));
    if (command == QLatin1String("Joystick_ContinuousMove"))
        return ptz("ContinuousMove", in("Velocity", panTilt(x, y) + zoom(z)));
    // Stops the zoom as well as pan and tilt, unlike the zoom stop below, which lets pan and tilt
    // run on.
    if (command == QLatin1String("STOP_PanTilt_ContinuousMove"))
        return ptz("Stop", QStringLiteral("<PanTilt>true</PanTilt><Zoom>true</Zoom>"));
    if (command == QLatin1String("STOP_Zoom_ContinuousMove"))
        return ptz("Stop", QStringLiteral("<PanTilt>false</PanTilt><Zoom>true</Zoom>"));
    return std::nullopt;
}

std::optional<OnvifSoap::Request> OnvifSoap::presetRequest(const QString &command, const QString &profileToken,
                                                           const QString &value)
{
    // The lambda captures by reference and is used only within this call. The element name decides
    // whether value is sent as a token or as a name.
    const auto preset = [&](const char *operation, const char *element) {
        return request(action(onvifns::ptz20, operation),
                       withDefaultNs(operation, onvifns::ptz20,
                                     textElement(QStringLiteral("ProfileToken"), profileToken) +
                                         textElement(QLatin1String(element), value)));
    };
    if (command == QLatin1String("GotoPreset"))
        return preset("GotoPreset", "PresetToken");
    if (command == QLatin1String("RemovePreset"))
        return preset("RemovePreset", "PresetToken");
    // No PresetToken is sent, which in ONVIF asks for a new preset and not for overwriting an
    // existing one.
    if (command == QLatin1String("SetPreset"))
        return preset("SetPreset", "PresetName");
    return std::nullopt;
}

namespace {

// The timg prefix is not declared here, so the result is valid only inside timgWithSchema() or
// timgOnly().
QString timgToken(const QString &token)
{
    return textElement(QStringLiteral("timg:VideoSourceToken"), token);
}

// Needed when the children contain tt elements, as the focus moves do; timgOnly() leaves that
// prefix undeclared.
QString timgWithSchema(const char *name, const QString &children)
{
    return QStringLiteral("<timg:%1 xmlns:timg=\"%2\" xmlns:tt=\"%3\">%4</timg:%1>")
        .arg(QLatin1String(name), onvifns::imaging20, onvifns::schema, children);
}

QString timgOnly(const char *name, const QString &children)
{
    return QStringLiteral("<timg:%1 xmlns:timg=\"%2\">%3</timg:%1>").arg(QLatin1String(name), onvifns::imaging20, children);
}

} // namespace

// Starts a focus movement that goes on after the reply; focusStop() is the request that ends it.
OnvifSoap::Request OnvifSoap::focusMoveContinuous(const QString &videoSourceToken, const QString &speed)
{
    return request(action(onvifns::imaging20, "Move"),
                   timgWithSchema("Move", timgToken(videoSourceToken) + QStringLiteral("<timg:Focus><tt:Continuous>") +
                                              textElement(QStringLiteral("tt:Speed"), speed) +
                                              QStringLiteral("</tt:Continuous></timg:Focus>")));
}

// Shares the Move action with the continuous form; the camera tells the two apart by the tt
// element inside Focus.
OnvifSoap::Request OnvifSoap::focusMoveRelative(const QString &videoSourceToken, const QString &distance)
{
    return request(action(onvifns::imaging20, "Move"),
                   timgWithSchema("Move", timgToken(videoSourceToken) + QStringLiteral("<timg:Focus><tt:Relative>") +
                                              textElement(QStringLiteral("tt:Distance"), distance) +
                                              QStringLiteral("</tt:Relative></timg:Focus>")));
}

OnvifSoap::Request OnvifSoap::focusStop(const QString &videoSourceToken)
{
    return request(action(onvifns::imaging20, "Stop"),
                   timgOnly("Stop", timgToken(videoSourceToken)));
}

OnvifSoap::Request OnvifSoap::imagingSettings(const QString &videoSourceToken)
{
    return request(action(onvifns::imaging20, "GetImagingSettings"),
                   timgOnly("GetImagingSettings", timgToken(videoSourceToken)));
}

OnvifSoap::Request OnvifSoap::setFocusMode(const QString &videoSourceToken, const QString &mode)
{
    // The tr2 prefix is bound to the imaging namespace here, whereas GetProfiles binds it to
    // Media2. A prefix has meaning only within its own message, so the two do not clash.
    // ForcePersistence asks the camera to keep the mode after a restart.
    const QString children = textElement(QStringLiteral("tr2:VideoSourceToken"), videoSourceToken) +
                             QStringLiteral("<tr2:ImagingSettings><tt:Focus>") +
                             textElement(QStringLiteral("tt:AutoFocusMode"), mode) +
                             QStringLiteral("</tt:Focus></tr2:ImagingSettings><tr2:ForcePersistence>true"
                                            "</tr2:ForcePersistence>");
    return request(action(onvifns::imaging20, "SetImagingSettings"),
                   QStringLiteral("<tr2:SetImagingSettings xmlns:tr2=\"%1\" xmlns:tt=\"%2\">%3</tr2:SetImagingSettings>")
                       .arg(onvifns::imaging20, onvifns::schema, children));
}

OnvifSoap::Request OnvifSoap::moveOptions(const QString &videoSourceToken)
{
    return request(action(onvifns::imaging20, "GetMoveOptions"), timgOnly("GetMoveOptions", timgToken(videoSourceToken)));
}
