/*
 * Checks the SOAP messages that the OnvifSoap builders produce, from the password digest up to
 * whole envelopes. A builder yields an optional Request holding an action and a body, and
 * message() puts a security header in front of that body. The finished bytes are then judged in
 * three ways: against literal text written here, by a Python script that parses them and
 * recomputes the digest, and by a shell script that validates them against the ONVIF schemas. The
 * last two need python3 and a shell script run as child processes, so the messages go through
 * temporary files.
 */
#include "OnvifTestData.h"
#include "ptz/onvif/OnvifNamespaces.h"
#include "ptz/onvif/OnvifSoap.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Left unescaped, this name would close the Username element early and add an Evil element beside
// it. The quotes and the ampersand cover the other characters that XML treats specially.
const QString kHostileUser = QStringLiteral("ad<min>&\"o'neil\"</wsse:Username><Evil/>");
// The literal "&amp;" in the token shows whether the ampersand itself is escaped. Sent as it
// stands, a parser would hand back a bare "&" and the comparison with this constant would fail.
const QString kHostileToken = QStringLiteral("tok</ProfileToken><Evil/>&amp;'\"");

// Signs the body the way a caller would. The nonce is left to buildSecurityHeader, so two calls
// with equal arguments still differ; a null created text makes the header take the current time.
QByteArray message(const OnvifSoap::Request &request, const QString &user, const QString &password,
                   const QString &created = QString())
{
    return OnvifSoap::buildSoapEnvelope(OnvifSoap::buildSecurityHeader(user, password, created), request.body);
}

// Writes the messages to files and reads them back with Python's XML parser,
// which recomputes each digest with hashlib.
QJsonArray checkedByPython(const QList<QByteArray> &messages, const QString &password)
{
    // Static, so the directory outlives the call and is removed when the test process ends.
    static QTemporaryDir dir;
    QStringList args{onviftest::script(QStringLiteral("envelope_check.py")), password};
    // Counts on across calls, which keeps file names apart in the shared directory: after a first
    // call with four messages wrote m1 to m4, the next call starts at m5.
    static int serial = 0;
    for (const QByteArray &bytes : messages) {
        const QString path = dir.filePath(QStringLiteral("m%1.xml").arg(++serial));
        // The file object goes out of scope at the end of each pass, which flushes and closes it
        // before Python opens the path.
        QFile file(path);
        // A short write counts as a failure too. The empty array returned here, as after a failed
        // script run, is caught by the size assertion in the calling test.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        args.append(path);
    }
    QByteArray out;
    if (testsupport::runProgram(QStringLiteral("python3"), args, &out) != 0)
        return {};
    // Output that is not a JSON array also ends up as an empty array, so callers need to check the
    // size before they index into the result.
    return QJsonDocument::fromJson(out).array();
}

TEST(OnvifSoapDigest, KnownAnswerOfTheUsernameTokenProfile)
{
    // The sixteen bytes 0 to 15 form the nonce. Their Base64 text is the AAECAwQF... value
    // expected in the header below, while passwordDigest takes the raw bytes.
    QByteArray nonce;
    for (int i = 0; i < 16; ++i)
        nonce.append(char(i));
    // With nonce, time and password all fixed, the digest is a constant. A change in the order of
    // the hashed parts, in the text encoding or in the hash would alter it.
    EXPECT_EQ(OnvifSoap::passwordDigest(nonce, QStringLiteral("2026-01-01T00:00:00Z"), QStringLiteral("Passw0rd")),
              QStringLiteral("CGLXZIuzdGOMqj23QIo8mxLe2cQ="));
    // Passing the time and the nonce explicitly replaces the clock and the random draw, so the
    // header must carry the same digest as the direct call above.
    const QByteArray header = OnvifSoap::buildSecurityHeader(QStringLiteral("admin"), QStringLiteral("Passw0rd"),
                                                             QStringLiteral("2026-01-01T00:00:00Z"), nonce);
    EXPECT_TRUE(header.contains("<wsse:Nonce EncodingType=\"" + onvifns::base64EncodingType.toString().toUtf8() +
                                "\">AAECAwQFBgcICQoLDA0ODw==</wsse:Nonce>"));
    EXPECT_TRUE(header.contains(">CGLXZIuzdGOMqj23QIo8mxLe2cQ=</wsse:Password>"));
}

TEST(OnvifSoapDigest, PythonRecomputesEveryDigestAndReadsHostileTextAsText)
{
    // The umlauts make the digest depend on the byte encoding of the password: the builder and the
    // script have to hash the same bytes for their results to agree.
    const QString password = QStringLiteral("pä&ss<wörd>");
    // The order matters, since the checks after the loop address entries by index: 1 is the move
    // with a fixed time and 2 is the first SetPreset. Entries 2 and 3 are built from equal
    // arguments, so a difference in their nonces can come only from the draw. The commands must be
    // known ones, because the optionals are dereferenced directly.
    const QList<QByteArray> messages{
        message(*OnvifSoap::tokenRequest(QStringLiteral("GetStatus"), kHostileToken), kHostileUser, password),
        message(*OnvifSoap::ptzRequest(QStringLiteral("PanTilt_ContinuousMove"), kHostileToken,
                                       QStringLiteral("0.5\"/><Evil x=\""), QStringLiteral("-0.25"), QString()),
                kHostileUser, password, QStringLiteral("2026-01-01T00:00:00Z")),
        message(*OnvifSoap::presetRequest(QStringLiteral("SetPreset"), kHostileToken, QStringLiteral("A&B <1>")),
                kHostileUser, password),
        message(*OnvifSoap::presetRequest(QStringLiteral("SetPreset"), kHostileToken, QStringLiteral("A&B <1>")),
                kHostileUser, password),
    };
    const QJsonArray results = checkedByPython(messages, password);
    // Fatal on a mismatch, because the checks below index the results and would otherwise read
    // past a shorter array.
    ASSERT_EQ(results.size(), messages.size());
    QStringList nonces;
    for (const QJsonValue &value : results) {
        const QJsonObject r = value.toObject();
        // An entry that did not parse has nothing to compare, so the test stops here and shows the
        // parser's own error.
        ASSERT_TRUE(r.value(QLatin1String("parsed")).toBool()) << r.value(QLatin1String("error")).toString().toStdString();
        // Equality after parsing proves the escaping in both directions: nothing was lost, and
        // nothing was escaped twice.
        EXPECT_EQ(r.value(QLatin1String("username")).toString(), kHostileUser);
        EXPECT_EQ(r.value(QLatin1String("digest")).toString(), r.value(QLatin1String("expected_digest")).toString());
        EXPECT_EQ(r.value(QLatin1String("password_type")).toString(), onvifns::passwordDigestType);
        EXPECT_EQ(r.value(QLatin1String("nonce_bytes")).toInt(), 16);
        // Holds for the fixed time of message 1 as well as for the times taken from the clock:
        // whole seconds, closed by a Z.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"))
                        .match(r.value(QLatin1String("created")).toString())
                        .hasMatch());
        const QJsonArray texts = r.value(QLatin1String("body_texts")).toArray();
        EXPECT_TRUE(texts.contains(kHostileToken)) << "the token arrives as the text it was";
        // Compares the end of the name, so an Evil element is found with or without a namespace in
        // front of it.
        for (const QJsonValue &tag : r.value(QLatin1String("body_tags")).toArray())
            EXPECT_FALSE(tag.toString().endsWith(QLatin1String("Evil"))) << "an element was injected";
        nonces.append(r.value(QLatin1String("nonce")).toString());
    }
    // Message 1 alone was given a time, and that text must arrive unchanged instead of being
    // replaced by the clock.
    EXPECT_EQ(results.at(1).toObject().value(QLatin1String("created")).toString(), QStringLiteral("2026-01-01T00:00:00Z"));
    // The pan value sits inside an attribute, where the quote is the dangerous character. Finding
    // the full text again shows that it did not end the attribute early.
    EXPECT_TRUE(results.at(1).toObject().value(QLatin1String("body_texts")).toArray().contains(
        QStringLiteral("0.5\"/><Evil x=\"")));
    EXPECT_TRUE(results.at(2).toObject().value(QLatin1String("body_texts")).toArray().contains(QStringLiteral("A&B <1>")));
    // Four messages must leave four nonces. A repeated nonce would shrink the list and fail the
    // size check.
    nonces.removeDuplicates();
    EXPECT_EQ(nonces.size(), results.size()) << "every message draws a new nonce";
}

TEST(OnvifSoapDigest, EmptyPasswordStillSendsADigest)
{
    // User and password are both null here, the state of a camera without credentials. The script
    // gets the same empty password as its argument, so it can still recompute the digest.
    const QJsonArray results =
        checkedByPython({message(*OnvifSoap::deviceMediaRequest(QStringLiteral("GetServices"), 0), QString(), QString())},
                        QString());
    ASSERT_EQ(results.size(), 1);
    const QJsonObject r = results.at(0).toObject();
    EXPECT_TRUE(r.value(QLatin1String("has_security")).toBool());
    EXPECT_EQ(r.value(QLatin1String("username")).toString(), QString());
    // Checked apart from the comparison below, since two missing values would compare as equal
    // empty strings.
    EXPECT_FALSE(r.value(QLatin1String("digest")).toString().isEmpty());
    EXPECT_EQ(r.value(QLatin1String("digest")).toString(), r.value(QLatin1String("expected_digest")).toString());
}

TEST(OnvifSoapTime, CreatedFollowsTheCameraClock)
{
    // Stands for the moment at which the camera's time was read. The camera's clock is then
    // carried forward by the time passed since: 00:00:00 plus 90 seconds gives 00:01:30. The call
    // follows at once, so the count stays at 90 whole seconds.
    const QDateTime ninetySecondsAgo = QDateTime::currentDateTime().addSecs(-90);
    EXPECT_EQ(OnvifSoap::cameraNowText(QStringLiteral("2026-01-01T00:00:00Z"), ninetySecondsAgo),
              QStringLiteral("2026-01-01T00:01:30Z"));
    // A space in place of the T and no closing Z do not match the format, so the result is empty
    // rather than a guessed time. An empty camera time gives the same answer.
    EXPECT_EQ(OnvifSoap::cameraNowText(QStringLiteral("2026-01-01 00:00:00"), ninetySecondsAgo), QString());
    EXPECT_EQ(OnvifSoap::cameraNowText(QString(), ninetySecondsAgo), QString());

    const QString now = OnvifSoap::currentUtcText();
    const QDateTime parsed = QDateTime::fromString(now, OnvifSoap::timeFormat());
    ASSERT_TRUE(parsed.isValid()) << now.toStdString();
    // The date and time fields are put into a new UTC value, so the comparison does not depend on
    // the time zone the parse assigned. Five seconds leave room for a slow run.
    EXPECT_LE(std::abs(QDateTime(parsed.date(), parsed.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc())), 5);
    // An empty created text must not yield an empty element: the header fills in a time of its
    // own, in the same form as elsewhere.
    const QByteArray header = OnvifSoap::buildSecurityHeader(QStringLiteral("u"), QStringLiteral("p"), QString());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("<wsu:Created>\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ</wsu:Created>"))
                    .match(QString::fromUtf8(header))
                    .hasMatch());
}

TEST(OnvifSoapMessages, FirstMessageContentTypeAndLogForm)
{
    // This message is complete as returned and takes no credentials, so it can be sent before the
    // camera's clock is known, on which the Created value of a signed message depends.
    const QByteArray first = OnvifSoap::systemDateAndTimeMessage();
    // The exact size pins the message byte for byte in length, so a stray space or line break is
    // noticed.
    EXPECT_EQ(first.size(), 213);
    EXPECT_TRUE(first.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<s:Envelope"));
    // Without a Header element there is no place for a user name or a digest.
    EXPECT_FALSE(first.contains("Header"));
    // The action travels as a quoted parameter of the content type, not as a header of its own.
    EXPECT_EQ(OnvifSoap::soapContentType(QStringLiteral("http://www.onvif.org/ver20/ptz/wsdl/Stop")),
              QStringLiteral("application/soap+xml; charset=utf-8; action=\"http://www.onvif.org/ver20/ptz/wsdl/Stop\""));

    // A stop needs no speeds, so the three value arguments stay null.
    const auto stop = OnvifSoap::ptzRequest(QStringLiteral("STOP_Zoom_ContinuousMove"), QStringLiteral("p"), {}, {}, {});
    const QByteArray sent = message(*stop, QStringLiteral("admin"), QStringLiteral("secret"));
    // Signed messages begin directly with the envelope, unlike the first message, which opens with
    // an XML declaration.
    EXPECT_TRUE(sent.startsWith("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header><wsse:Security"));
    // The log form is built from the body alone. It never receives the security header, so the
    // credentials given to message() above have no way into it.
    const QByteArray logged = OnvifSoap::loggableEnvelope(stop->body);
    EXPECT_TRUE(logged.contains(stop->body));
    // Tests the element names of the security header as well as the user name, so a header with
    // other contents would be noticed too.
    for (const char *secret : {"Security", "Nonce", "Password", "Created", "admin"})
        EXPECT_FALSE(logged.contains(secret)) << secret;
}

TEST(OnvifSoapMessages, BodiesAndActionsOfTheTables)
{
    struct Case
    {
        const char *name;
        // Kept as an optional so that a command the builder rejects shows up as a failed row under
        // its name, not as a crash while the table is built.
        std::optional<OnvifSoap::Request> request;
        const char *action;
        const char *body;
    };
    const QString p = QStringLiteral("Profile_1");
    // The command name is not always the operation sent. GetNodes with a token becomes GetNode,
    // and stopping pan and tilt sends a Stop that halts the zoom as well. The number given to
    // deviceMediaRequest picks the media service for GetProfiles: 2 gives the ver20 namespace,
    // while 0 and 1 both give ver10. In the field-of-view move only PanTilt uses the Fov space and
    // Zoom keeps the generic one; the absolute move names no space.
    const Case cases[] = {
        {"GetCapabilities", OnvifSoap::deviceMediaRequest(QStringLiteral("GetCapabilities"), 0),
         "http://www.onvif.org/ver10/device/wsdl/GetCapabilities",
         "<GetCapabilities xmlns=\"http://www.onvif.org/ver10/device/wsdl\"><Category>All</Category></GetCapabilities>"},
        {"GetProfiles with Media2", OnvifSoap::deviceMediaRequest(QStringLiteral("GetProfiles"), 2),
         "http://www.onvif.org/ver20/media/wsdl/GetProfiles",
         "<tr2:GetProfiles xmlns:tr2=\"http://www.onvif.org/ver20/media/wsdl\"/>"},
        {"GetProfiles without a flavour", OnvifSoap::deviceMediaRequest(QStringLiteral("GetProfiles"), 0),
         "http://www.onvif.org/ver10/media/wsdl/GetProfiles",
         "<GetProfiles xmlns=\"http://www.onvif.org/ver10/media/wsdl\"/>"},
        {"GetProfiles with Media1", OnvifSoap::deviceMediaRequest(QStringLiteral("GetProfiles"), 1),
         "http://www.onvif.org/ver10/media/wsdl/GetProfiles",
         "<GetProfiles xmlns=\"http://www.onvif.org/ver10/media/wsdl\"/>"},
        {"GetNodes by token", OnvifSoap::tokenRequest(QStringLiteral("GetNodes"), QStringLiteral("n&1")),
         "http://www.onvif.org/ver20/ptz/wsdl/GetNode",
         "<GetNode xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"><NodeToken>n&amp;1</NodeToken></GetNode>"},
        {"encoder configuration", OnvifSoap::tokenRequest(QStringLiteral("GetVideoEncoderConfiguration"), QStringLiteral("e1")),
         "http://www.onvif.org/ver10/media/wsdl/GetVideoEncoderConfiguration",
         "<trt:GetVideoEncoderConfiguration xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\"><trt:ConfigurationToken>"
         "e1</trt:ConfigurationToken></trt:GetVideoEncoderConfiguration>"},
        {"area zoom in the field of view",
         OnvifSoap::ptzRequest(QStringLiteral("Area_RelativeMoveFov"), p, QStringLiteral("0.1"), QStringLiteral("-0.2"),
                               QStringLiteral("0.3")),
         "http://www.onvif.org/ver20/ptz/wsdl/RelativeMove",
         "<RelativeMove xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"><ProfileToken>Profile_1</ProfileToken><Translation>"
         "<PanTilt x=\"0.1\" y=\"-0.2\" space=\"http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationSpaceFov\" "
         "xmlns=\"http://www.onvif.org/ver10/schema\"/><Zoom x=\"0.3\" "
         "space=\"http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace\" "
         "xmlns=\"http://www.onvif.org/ver10/schema\"/></Translation></RelativeMove>"},
        {"absolute move", OnvifSoap::ptzRequest(QStringLiteral("AbsoluteMove"), p, QStringLiteral("1"), QStringLiteral("0"),
                                                 QStringLiteral("0.5")),
         "http://www.onvif.org/ver20/ptz/wsdl/AbsoluteMove",
         "<AbsoluteMove xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"><ProfileToken>Profile_1</ProfileToken><Position>"
         "<PanTilt x=\"1\" y=\"0\" xmlns=\"http://www.onvif.org/ver10/schema\"/><Zoom x=\"0.5\" "
         "xmlns=\"http://www.onvif.org/ver10/schema\"/></Position></AbsoluteMove>"},
        {"stop everything", OnvifSoap::ptzRequest(QStringLiteral("STOP_PanTilt_ContinuousMove"), p, {}, {}, {}),
         "http://www.onvif.org/ver20/ptz/wsdl/Stop",
         "<Stop xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"><ProfileToken>Profile_1</ProfileToken>"
         "<PanTilt>true</PanTilt><Zoom>true</Zoom></Stop>"},
        {"empty profile token still sent", OnvifSoap::ptzRequest(QStringLiteral("Area_GetStatus"), QString(), {}, {}, {}),
         "http://www.onvif.org/ver20/ptz/wsdl/GetStatus",
         "<GetStatus xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"><ProfileToken></ProfileToken></GetStatus>"},
        {"preset name escaped", OnvifSoap::presetRequest(QStringLiteral("SetPreset"), p, QStringLiteral("A&B <1>")),
         "http://www.onvif.org/ver20/ptz/wsdl/SetPreset",
         "<SetPreset xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"><ProfileToken>Profile_1</ProfileToken>"
         "<PresetName>A&amp;B &lt;1&gt;</PresetName></SetPreset>"},
        {"goto preset token", OnvifSoap::presetRequest(QStringLiteral("GotoPreset"), p, QStringLiteral("b8eb9b60-96b2")),
         "http://www.onvif.org/ver20/ptz/wsdl/GotoPreset",
         "<GotoPreset xmlns=\"http://www.onvif.org/ver20/ptz/wsdl\"><ProfileToken>Profile_1</ProfileToken>"
         "<PresetToken>b8eb9b60-96b2</PresetToken></GotoPreset>"},
    };
    for (const Case &c : cases) {
        // Must come before the two comparisons, which dereference the optional.
        ASSERT_TRUE(c.request.has_value()) << c.name;
        EXPECT_EQ(c.request->action, QString::fromUtf8(c.action)) << c.name;
        // Compares raw bytes, so attribute order, prefixes and self-closing tags count, even where
        // another spelling would mean the same XML.
        EXPECT_EQ(c.request->body, QByteArray(c.body)) << c.name;
    }
    // A name outside the builder's table gives an empty optional, and EXPECT_FALSE tests just
    // that. The case matters: "getprofiles" is unknown although "GetProfiles" is not.
    EXPECT_FALSE(OnvifSoap::deviceMediaRequest(QStringLiteral("getprofiles"), 1)) << "names compare exactly";
    // GetNode is the operation on the wire, while the builder knows the command as GetNodes.
    EXPECT_FALSE(OnvifSoap::tokenRequest(QStringLiteral("GetNode"), {}));
    // Continuous moves need their prefix, as in PanTilt_ContinuousMove; the bare operation name
    // does not say which axes to send.
    EXPECT_FALSE(OnvifSoap::ptzRequest(QStringLiteral("ContinuousMove"), p, {}, {}, {}));
    EXPECT_FALSE(OnvifSoap::presetRequest(QStringLiteral("ListPresets"), p, {}));
}

// Every request the builders make, as a camera's schema sees it.
TEST(OnvifSoapSchema, EveryRequestValidatesAgainstTheOnvifSchemas)
{
    ASSERT_TRUE(QDir(onviftest::schemasDir()).exists()) << "missing " << onviftest::schemasDir().toStdString();
    // Starts with the one message that is already an envelope. The others go through add(), which
    // wraps and signs them.
    QList<QByteArray> messages{OnvifSoap::systemDateAndTimeMessage()};
    // A failed ASSERT leaves only this lambda, so the test goes on with the next request and the
    // rejected one is missing from the list.
    const auto add = [&messages](const std::optional<OnvifSoap::Request> &request) {
        ASSERT_TRUE(request.has_value());
        messages.append(message(*request, kHostileUser, QStringLiteral("pw")));
    };
    for (const char *command : {"GetSystemDateAndTime", "GetCapabilities", "GetServices", "GetDeviceInformation",
                                "GetVideoSources", "GetNodes", "GetScopes"})
        add(OnvifSoap::deviceMediaRequest(QLatin1String(command), 0));
    add(OnvifSoap::deviceMediaRequest(QStringLiteral("GetProfiles"), 1));
    add(OnvifSoap::deviceMediaRequest(QStringLiteral("GetProfiles"), 2));
    // Holds the less-than sign, the ampersand and both kinds of quote, so the schema check also
    // covers escaping in element text and attributes.
    const QString token = QStringLiteral("a<b&\"c'");
    for (const char *command : {"GetNodes", "GetPresets", "GetStatus", "GetVideoEncoderConfiguration",
                                "GetVideoEncoderConfigurationOptions"})
        add(OnvifSoap::tokenRequest(QLatin1String(command), token));
    // The same three values go to all of these commands, including stops and status queries that
    // have no use for them; the result must still be valid.
    for (const char *command : {"PanTilt_RelativeMoveFov", "Area_RelativeMoveFov", "Area_GetStatus",
                                "PanTilt_RelativeMove", "Zoom_RelativeMove", "AbsoluteMove", "PanTilt_ContinuousMove",
                                "Zoom_ContinuousMove", "Joystick_ContinuousMove", "STOP_PanTilt_ContinuousMove",
                                "STOP_Zoom_ContinuousMove"})
        add(OnvifSoap::ptzRequest(QLatin1String(command), token, QStringLiteral("0.5"), QStringLiteral("-0.25"),
                                  QStringLiteral("1")));
    // The third argument is a preset token or a preset name depending on the command: GotoPreset
    // puts it into PresetToken, SetPreset into PresetName.
    for (const char *command : {"GotoPreset", "RemovePreset", "SetPreset"})
        add(OnvifSoap::presetRequest(QLatin1String(command), token, QStringLiteral("A&B <1>")));
    // Imaging.
    add(OnvifSoap::focusMoveContinuous(token, QStringLiteral("-0.500")));
    add(OnvifSoap::focusStop(token));
    add(OnvifSoap::focusMoveRelative(token, QStringLiteral("0.010000")));
    add(OnvifSoap::imagingSettings(token));
    add(OnvifSoap::setFocusMode(token, QStringLiteral("MANUAL")));
    add(OnvifSoap::moveOptions(token));

    QTemporaryDir dir;
    // The schema directory comes first and the message files follow, the argument order used for
    // both runs of the script.
    QStringList args{onviftest::schemasDir()};
    // The number in a file name is the position in the list, which leads from a validator message
    // back to its request: request0 is the time query, request1 to request7 come from the first
    // loop, and request34 is the last imaging request.
    for (int i = 0; i < messages.size(); ++i) {
        const QString path = dir.filePath(QStringLiteral("request%1.xml").arg(i));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(messages.at(i));
        args.append(path);
    }
    QByteArray out;
    // Not fatal, so the counter-check below runs even if a request is invalid. The script's output
    // is attached to the failure.
    EXPECT_EQ(testsupport::runProgram(onviftest::script(QStringLiteral("validate_requests.sh")), args, &out), 0)
        << out.toStdString();

    // The check itself must be able to fail: a speed that is no number.
    QFile bad(dir.filePath(QStringLiteral("bad.xml")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Only the pan speed is wrong here. Token, command and tilt are of the kind accepted above, so
    // a rejection can be put down to the word "up".
    bad.write(message(*OnvifSoap::ptzRequest(QStringLiteral("PanTilt_ContinuousMove"), token, QStringLiteral("up"),
                                             QStringLiteral("0"), {}),
                      QStringLiteral("u"), QStringLiteral("p")));
    // Closed by hand, because the object stays in scope while the script reads the file and
    // buffered bytes might not be on disk yet.
    bad.close();
    EXPECT_NE(testsupport::runProgram(onviftest::script(QStringLiteral("validate_requests.sh")),
                                      {onviftest::schemasDir(), bad.fileName()}),
              0);
}

} // namespace
