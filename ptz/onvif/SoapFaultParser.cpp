/*
 * Turns a reply body into a SoapFault in stages: a text filter, a streaming pass over the XML, and
 * a keyword search for bodies in which the pass met no Fault element. StreamPass turns element
 * starts and ends into flags, and the flags decide which field a piece of text fills. SOAP 1.2
 * code values are gathered first and weighed by chooseCode() only after the pass. The two
 * classifiers at the end look at the finished fault alone, by substring.
 */
#include "ptz/onvif/SoapFaultParser.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <array>

namespace {

// A substring search, so a prefixed value such as "ter:NotAuthorized" matches "NotAuthorized".
bool containsAny(const QString &body, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (body.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

bool nameIs(QStringView name, const char *wanted)
{
    return name.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

struct StreamPass
{
    SoapFault fault;
    QStringList codeValues;
    bool inFault = false;
    bool inCode = false;
    bool inReason = false;
    bool inValue = false;
    bool inDetail = false;

    // Subcode and Text set no flag of their own: the flag of the Code or Reason around them stays
    // set and covers their content.
    void start(QStringView name)
    {
        if (nameIs(name, "Fault")) {
            fault.isFault = true;
            inFault = true;
        } else if (inFault && nameIs(name, "faultcode")) {
            inCode = true;
        } else if (inFault && nameIs(name, "faultstring")) {
            inReason = true;
        } else if (inFault && nameIs(name, "Code")) {
            inCode = true;
        } else if (inCode && nameIs(name, "Subcode")) {
        } else if (inCode && nameIs(name, "Value")) {
            inValue = true;
        } else if (inFault && nameIs(name, "Reason")) {
            inReason = true;
        } else if (inReason && nameIs(name, "Text")) {
        } else if (inFault && nameIs(name, "detail")) {
            inDetail = true;
        }
    }

    void text(QStringView raw)
    {
        const QString text = raw.trimmed().toString();
        if (text.isEmpty())
            return;
        // Tested before inCode because both flags are set inside a SOAP 1.2 Value; otherwise the
        // first value would fill fault.code and chooseCode() could not replace it.
        if (inValue)
            codeValues.append(text);
        else if (inCode && fault.code.isEmpty())
            fault.code = text;
        else if (inReason && fault.reason.isEmpty())
            fault.reason = text;
        else if (inDetail && fault.detail.isEmpty())
            fault.detail = text;
    }

    void end(QStringView name)
    {
        if (nameIs(name, "Fault"))
            inFault = false;
        else if (nameIs(name, "Value"))
            inValue = false;
        else if (nameIs(name, "Code") || nameIs(name, "faultcode"))
            inCode = false;
        else if (nameIs(name, "Reason") || nameIs(name, "faultstring"))
            inReason = false;
        else if (nameIs(name, "detail"))
            inDetail = false;
    }

    void run(const QString &body)
    {
        QXmlStreamReader reader(body);
        // With namespaces on, name() is the local name, so "s:Fault" and "Fault" are treated
        // alike.
        reader.setNamespaceProcessing(true);
        // Malformed XML ends the loop, and what was read up to that point is kept.
        while (!reader.atEnd() && !reader.hasError()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartElement: start(reader.name()); break;
            case QXmlStreamReader::Characters: text(reader.text()); break;
            case QXmlStreamReader::EndElement: end(reader.name()); break;
            default: break;
            }
        }
    }

    // The most telling code value: the last one that names a known cause,
    // else the first one.
    void chooseCode()
    {
        if (codeValues.isEmpty())
            return;
        QString candidate = codeValues.first();
        // Searched from the end, as nested subcodes grow more specific: "s:Sender",
        // "ter:NotAuthorized" gives the second value.
        for (qsizetype i = codeValues.size() - 1; i >= 0; --i) {
            if (containsAny(codeValues.at(i), {"ActionNotSupported", "NoSuchService", "NotAuthorized", "Unauthorized"})) {
                candidate = codeValues.at(i);
                break;
            }
        }
        // A code already taken from a SOAP 1.1 faultcode stays.
        if (fault.code.isEmpty())
            fault.code = candidate;
        // For the two values above the detail becomes "s:Sender -> ter:NotAuthorized"; a single
        // value would only repeat the code.
        if (fault.detail.isEmpty() && codeValues.size() >= 2)
            fault.detail = codeValues.join(QStringLiteral(" -> "));
    }
};

struct KeywordRule
{
    std::initializer_list<const char *> words;
    const char *code;
    const char *reason;
};

void keywordFallback(const QString &body, SoapFault &fault)
{
    static const std::array<KeywordRule, 4> rules{{
        {{"NotAuthorized", "Unauthorized"}, "NotAuthorized", "Authentication failed or insufficient permissions"},
        {{"ActionNotSupported", "OperationNotSupported"}, "ActionNotSupported",
         "Requested operation is not supported by the device"},
        {{"InvalidArgVal", "InvalidArgs"}, "InvalidArgVal", "Invalid argument value"},
        {{"NoSuchService"}, "NoSuchService", "Requested service does not exist"},
    }};
    // The first matching rule wins, so a body naming both "Unauthorized" and "InvalidArgs" is
    // reported as NotAuthorized.
    for (const KeywordRule &rule : rules) {
        if (containsAny(body, rule.words)) {
            fault.isFault = true;
            fault.code = QString::fromLatin1(rule.code);
            fault.reason = QString::fromLatin1(rule.reason);
            return;
        }
    }
}

} // namespace

bool SoapFaultParser::looksLikeFault(const QString &body)
{
    // A hit is no verdict, it only lets parse() go on; both "<Fault" and ":Fault" are needed to
    // cover names without and with a prefix.
    return containsAny(body, {"<Fault", ":Fault", "<faultcode", "<faultstring", "NotAuthorized", "Unauthorized",
                              "ActionNotSupported", "InvalidArgVal"});
}

SoapFault SoapFaultParser::parse(const QString &body)
{
    if (!looksLikeFault(body))
        return SoapFault();
    StreamPass pass;
    pass.run(body);
    if (pass.fault.isFault)
        pass.chooseCode();
    else
        keywordFallback(body, pass.fault);
    SoapFault fault = pass.fault;
    // Gives an XML fault that carried only a code something to show; the keyword rules bring their
    // own reason.
    if (fault.isFault && fault.reason.isEmpty() && !fault.code.isEmpty())
        fault.reason = QStringLiteral("SOAP Fault: %1").arg(fault.code);
    return fault;
}

namespace {

bool faultNames(const SoapFault &fault, std::initializer_list<const char *> words)
{
    return fault.isFault &&
           (containsAny(fault.code, words) || containsAny(fault.reason, words) || containsAny(fault.detail, words));
}

} // namespace

bool SoapFaultParser::isAuthFault(const SoapFault &fault)
{
    return faultNames(fault, {"NotAuthorized", "Unauthorized", "InvalidSecurity", "Security", "Authentication",
                              "PasswordDigest"});
}

bool SoapFaultParser::isNotSupportedFault(const SoapFault &fault)
{
    return faultNames(fault, {"ActionNotSupported", "OperationNotSupported", "NoSuchService"});
}
