/*
 * Feeds replies to SoapFaultParser::parse and compares the fault flag, code, reason and detail it
 * returns. One group of inputs is written here, partly through two small builders for SOAP 1.2
 * markup; the other is read from captured device replies. Together they cover the well-formed
 * fault styles, plain error pages recognised by a keyword, broken documents and successful replies
 * that must not be taken for faults.
 */
#include "OnvifTestData.h"
#include "ptz/onvif/SoapFaultParser.h"

#include <gtest/gtest.h>

namespace {

// Wraps a finished Code element in a SOAP 1.2 envelope. The code is inserted as markup, so it has
// to come from code12() or be valid XML itself, and reason and detail are not escaped either.
QString soap12Fault(const QString &code, const QString &reason = QString(), const QString &detail = QString())
{
    QString out = QStringLiteral("<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
                                 "xmlns:ter=\"http://www.onvif.org/ver10/error\"><env:Body><env:Fault>") +
                  code;
    // An empty reason leaves the whole element out instead of sending an empty one, which is how
    // the fallback reason is tested.
    if (!reason.isEmpty())
        out += QStringLiteral("<env:Reason><env:Text xml:lang=\"en\">%1</env:Text></env:Reason>").arg(reason);
    if (!detail.isEmpty())
        out += QStringLiteral("<env:Detail><env:Text>%1</env:Text></env:Detail>").arg(detail);
    return out + QStringLiteral("</env:Fault></env:Body></env:Envelope>");
}

// Builds the Code element with one or two levels. A null subcode leaves just the outer value, so
// no chain of codes can form.
QString code12(const char *value, const char *subcode = nullptr)
{
    QString out = QStringLiteral("<env:Code><env:Value>%1</env:Value>").arg(QLatin1String(value));
    if (subcode)
        out += QStringLiteral("<env:Subcode><env:Value>%1</env:Value></env:Subcode>").arg(QLatin1String(subcode));
    return out + QStringLiteral("</env:Code>");
}

// One written reply with the result expected from it. Rows that are no fault expect empty strings
// in the three text fields as well.
struct FaultCase
{
    const char *name;
    QString body;
    bool isFault;
    const char *code;
    const char *reason;
    const char *detail;
};

TEST(SoapFaultParser, WrittenCases)
{
    // The rows fix which value wins. NotAuthorized and ActionNotSupported in a subcode replace the
    // outer code, while InvalidArgVal leaves env:Sender in place; in each of these rows the detail
    // shows the chain, such as "env:Sender -> ter:NotAuthorized". Text without a Fault element
    // counts as a fault only through certain keywords: "Unauthorized" and "ActionNotSupported" do,
    // "InvalidArgs" and "NoSuchService" do not. The reply cut off inside its Reason keeps "Half",
    // and its single code gives no chain, so its detail stays empty.
    const FaultCase cases[] = {
        {"SOAP 1.2 NotAuthorized subcode wins and the chain is the detail",
         soap12Fault(code12("env:Sender", "ter:NotAuthorized"), QStringLiteral("Sender not Authorized")), true,
         "ter:NotAuthorized", "Sender not Authorized", "env:Sender -> ter:NotAuthorized"},
        {"no Reason gives the SOAP Fault reason", soap12Fault(code12("env:Receiver", "ter:ActionNotSupported")), true,
         "ter:ActionNotSupported", "SOAP Fault: ter:ActionNotSupported", "env:Receiver -> ter:ActionNotSupported"},
        {"unknown causes keep the first value", soap12Fault(code12("env:Sender", "ter:InvalidArgVal"), QStringLiteral("x")),
         true, "env:Sender", "x", "env:Sender -> ter:InvalidArgVal"},
        {"SOAP 1.1 fault",
         QStringLiteral("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
                        "<SOAP-ENV:Fault><faultcode>SOAP-ENV:Client</faultcode><faultstring>Bad request</faultstring>"
                        "<detail><errorInfo>token unknown</errorInfo></detail></SOAP-ENV:Fault></SOAP-ENV:Body>"
                        "</SOAP-ENV:Envelope>"),
         true, "SOAP-ENV:Client", "Bad request", "token unknown"},
        {"unprefixed lower-case fault element",
         QStringLiteral("<Envelope><Body><fault><faultcode>Server</faultcode><faultstring>boom</faultstring></fault>"
                        "</Body></Envelope>"),
         true, "Server", "boom", ""},
        {"HTML error page naming Unauthorized",
         QStringLiteral("<html><body><h1>401 Unauthorized</h1><p>bad <b>creds</html>"), true, "NotAuthorized",
         "Authentication failed or insufficient permissions", ""},
        {"HTML page naming ActionNotSupported", QStringLiteral("<html>ActionNotSupported</html>"), true,
         "ActionNotSupported", "Requested operation is not supported by the device", ""},
        {"only OperationNotSupported is no fault", QStringLiteral("<p>OperationNotSupported</p>"), false, "", "", ""},
        {"only InvalidArgs is no fault", QStringLiteral("InvalidArgs"), false, "", "", ""},
        {"only NoSuchService is no fault", QStringLiteral("NoSuchService"), false, "", "", ""},
        {"successful reply", QStringLiteral("<env:Envelope><env:Body><tds:GetScopesResponse/></env:Body></env:Envelope>"),
         false, "", "", ""},
        {"empty body", QString(), false, "", "", ""},
        {"cut off inside the Reason keeps what was read",
         QStringLiteral("<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body><env:Fault>"
                        "<env:Code><env:Value>env:Sender</env:Value></env:Code><env:Reason><env:Text>Half</env:Text><env:Fo"),
         true, "env:Sender", "Half", ""},
    };
    for (const FaultCase &c : cases) {
        const SoapFault fault = SoapFaultParser::parse(c.body);
        // None of these checks is fatal, so one bad row shows all of its differing fields and the
        // rows after it still run.
        EXPECT_EQ(fault.isFault, c.isFault) << c.name;
        EXPECT_EQ(fault.code, QString::fromUtf8(c.code)) << c.name;
        EXPECT_EQ(fault.reason, QString::fromUtf8(c.reason)) << c.name;
        EXPECT_EQ(fault.detail, QString::fromUtf8(c.detail)) << c.name;
    }
}

TEST(SoapFaultParser, DisplayText)
{
    SoapFault fault;
    // A fault that was never filled displays as nothing, so a caller can show the text without
    // asking isFault first.
    EXPECT_EQ(fault.displayText(), QString());
    fault = SoapFaultParser::parse(soap12Fault(code12("env:Sender", "ter:NotAuthorized"), QStringLiteral("Sender not Authorized")));
    EXPECT_EQ(fault.displayText(),
              QStringLiteral("[ter:NotAuthorized] Sender not Authorized (Detail: env:Sender -> ter:NotAuthorized)"));
    // With code and detail emptied, their brackets and the "(Detail: ...)" part must vanish too,
    // leaving the bare reason.
    fault.code.clear();
    fault.detail.clear();
    EXPECT_EQ(fault.displayText(), QStringLiteral("Sender not Authorized"));
}

// Expectations for one captured file. A null reason or detail means that the field is not
// compared, whereas "" demands that it is empty.
struct CapturedFault
{
    const char *file;
    const char *code;
    const char *reason;
    const char *detail;
};

TEST(SoapFaultParser, CapturedDeviceFaults)
{
    // Expected details come in two forms: a sentence, as in the first row, or the code chain, as
    // in the second. The row with an empty reason shows the fallback text built from the code,
    // "SOAP Fault: SOAP-ENV:Sender", next to a detail that must be empty.
    const CapturedFault cases[] = {
        {"Fault.NotAuthorized.GetSystemUris.axis-q6045e.xml", "ter:NotAuthorized", "Sender not authorized",
         "The action requested requires authorization and the sender is not authorized"},
        {"Fault.NotAuthorized.GetDeviceInformation.trendnet-tvip320pi.xml", "ter:NotAuthorized",
         "The action requested requires authorization and the sender is not authorized", "env:Sender -> ter:NotAuthorized"},
        {"Fault.ActionNotSupported-AudioNotSupported.GetAudioEncoderConfigurationOptions.unnamed-hammeraj.xml",
         "ter:ActionNotSupported", "No audio support", "The NVT does not support audio"},
        {"Fault.ReceiverMisspelt-InvalidDot11.GetDot11Capabilities.hikvision-ds2df7276.xml", "ter:ActionNotSupported",
         nullptr, nullptr},
        {"Fault.SenderOnly-emptyReason.GetDPAddresses.axis-q6045e.xml", "SOAP-ENV:Sender", "SOAP Fault: SOAP-ENV:Sender",
         ""},
        {"Fault.WellFormed.GetSystemDateAndTime.unnamed-hammeraj.xml", "SOAP-ENV:Sender", "Well-formed error",
         "XML well-formed violation occurred"},
        {"Fault.InvalidArgVal.GetServices.hikvision-ds2df7276.xml", "env:Sender", nullptr, nullptr},
    };
    for (const CapturedFault &c : cases) {
        // A file that cannot be read is reported by reply() and then parsed as empty text, so the
        // fault check fails as well.
        const SoapFault fault = SoapFaultParser::parse(onviftest::reply(QString::fromUtf8(c.file)));
        EXPECT_TRUE(fault.isFault) << c.file;
        EXPECT_EQ(fault.code, QString::fromUtf8(c.code)) << c.file;
        // Without this guard a null pointer would turn into an empty string and wrongly demand an
        // empty reason.
        if (c.reason) {
            EXPECT_EQ(fault.reason, QString::fromUtf8(c.reason)) << c.file;
        }
        if (c.detail) {
            EXPECT_EQ(fault.detail, QString::fromUtf8(c.detail)) << c.file;
        }
        // Also covers the rows whose reason is not compared: whatever the device sent, there must
        // be something to show.
        EXPECT_FALSE(fault.displayText().isEmpty()) << c.file;
    }
}

TEST(SoapFaultParser, CapturedSuccessRepliesAreNoFaults)
{
    for (const char *file : {"GetSystemDateAndTime.axis-q6045e.xml", "GetProfiles.media1.hikvision-ds2df7276.xml",
                             "GetPresets.pelco-d6230l.xml", "ContinuousMove.sunba-performance.xml"}) {
        // An empty text would pass the checks below, as it is no fault either. The failure that
        // reply() records for an unreadable file keeps a missing capture from going unnoticed.
        const SoapFault fault = SoapFaultParser::parse(onviftest::reply(QString::fromUtf8(file)));
        EXPECT_FALSE(fault.isFault) << file;
        EXPECT_TRUE(fault.displayText().isEmpty()) << file;
    }
}

TEST(SoapFaultParser, MalformedTemplateNamesNoCause)
{
    // Not well-formed from its first line on: the stream pass sees no Fault
    // element and no keyword names a cause.
    const SoapFault fault = SoapFaultParser::parse(onviftest::reply(QStringLiteral("Fault.malformed-template.unnamed-agsh.xml")));
    // Broken XML alone is not a fault. The caller gets an unset flag here, and has to notice by
    // other means that the reply was unusable.
    EXPECT_FALSE(fault.isFault);
}

} // namespace
