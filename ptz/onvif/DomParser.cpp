/*
 * Turns the XML replies of ONVIF cameras into plain texts, service maps and one shared Onvif_ptz
 * object. Each reply is parsed into a libxml2 tree that lives for one call, searched with XPath by
 * local name, and the values found are copied out. getProfiles replaces currentPtz, while
 * getNodes, getPresets and getStatus add to the current one, so getProfiles has to run before them
 * or their results are lost. The pointers these four return belong to the parser and end with the
 * next getProfiles.
 */
#include "ptz/onvif/DomParser.h"

#include "app/base/Logging.h"
#include "ptz/onvif/OnvifNamespaces.h"

#include <libxml/xmlerror.h>

#include <array>
#include <mutex>

namespace {

// Recovering, silent, blank text dropped, never a network fetch.
constexpr int kParseOptions = XML_PARSE_RECOVER | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOBLANKS |
                              XML_PARSE_NONET;
// 1 + 32 + 64 + 256 + 2048 = 2401 = 0x961; a changed option set does not compile until this value
// is changed too.
static_assert(kParseOptions == 0x961);

void initLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The empty handler keeps libxml2 from printing XPath errors; a failed expression shows up as a
// null result instead.
void ignoreXPathError(void *, xmlError *) {}

// Matching by local name ignores namespace prefixes, which differ between cameras: "tt:Name" and
// "Name" both match "Name". The name lands inside a quoted XPath literal, so it must not contain
// an apostrophe.
QString byLocalName(const QString &name)
{
    return QStringLiteral("//*[local-name()='%1']").arg(name);
}

// Searches below the context node only. An expression that begins with // starts at the document
// root even with a context node, and would mix one profile's data with another's.
QString descendant(const QString &name)
{
    return QStringLiteral("descendant::*[local-name()='%1']").arg(name);
}

// "7" becomes "07"; a text of two or more characters stays as it is.
QString padded(const QString &text)
{
    return text.rightJustified(2, QLatin1Char('0'));
}

} // namespace

// Creating an empty object here lets the other methods fill and return currentPtz without a null
// check, even before getProfiles has run.
DomParser::DomParser() : QObject(nullptr), currentPtz(std::make_unique<Onvif_ptz>()) {}

DomParser::~DomParser() = default;

// Gives null for an empty reply or when libxml2 builds no tree. A damaged reply may still give a
// partial tree, so a non-null document does not prove that an expected element is there.
lx::DocPtr DomParser::parseDocument(const QString &reply)
{
    initLibraryOnce();
    const QByteArray bytes = reply.toUtf8();
    if (bytes.isEmpty())
        return nullptr;
    return lx::DocPtr(xmlReadMemory(bytes.constData(), int(bytes.size()), "onvif.xml", nullptr, kParseOptions));
}

// The result points to nodes inside doc and must not be used after doc is freed. A null doc gives
// a null result, so callers may pass on what parseDocument returned without a check.
lx::XPathObjectPtr DomParser::evaluate(xmlDoc *doc, const QString &expression, xmlNode *context)
{
    if (!doc)
        return nullptr;
    lx::XPathContextPtr ctx(xmlXPathNewContext(doc));
    if (!ctx)
        return nullptr;
    ctx->error = ignoreXPathError;
    if (context)
        ctx->node = context;
    const QByteArray expr = expression.toUtf8();
    return lx::XPathObjectPtr(xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expr.constData()), ctx.get()));
}

namespace {

// Zero covers a failed evaluation, a result that is not a node set, and an empty set, whose
// nodesetval may be null. Callers index nodeTab only below this count.
int matchCount(const xmlXPathObject *result)
{
    if (!result || result->type != XPATH_NODESET || !result->nodesetval)
        return 0;
    return result->nodesetval->nodeNr;
}

} // namespace

// The result object is freed on return, but the node belongs to doc and stays valid as long as doc
// does.
xmlNode *DomParser::firstNode(xmlDoc *doc, const QString &expression, xmlNode *context)
{
    const lx::XPathObjectPtr result = evaluate(doc, expression, context);
    if (matchCount(result.get()) < 1)
        return nullptr;
    return result->nodesetval->nodeTab[0];
}

QString DomParser::firstNodeText(xmlDoc *doc, const QString &expression, xmlNode *context)
{
    return nodeText(firstNode(doc, expression, context));
}

// A missing node and a blank one both give an empty string; callers use that to try the next place
// or keep an old value.
QString DomParser::nodeText(xmlNode *node)
{
    if (!node)
        return QString();
    const lx::StringPtr content(xmlNodeGetContent(node));
    if (!content)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(content.get())).trimmed();
}

QString DomParser::attributeText(xmlNode *node, const char *attribute)
{
    if (!node)
        return QString();
    const lx::StringPtr value(xmlGetProp(node, reinterpret_cast<const xmlChar *>(attribute)));
    if (!value)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char *>(value.get())).trimmed();
}

// One missing field gives an empty string instead of a partial time. Only UTCDateTime is searched,
// so the closing Z holds and a local time in the same reply is not picked up.
QString DomParser::getSystemDateAndTime(QString reply)
{
    const lx::DocPtr doc = parseDocument(reply);
    if (!doc)
        return QString();
    static const std::array<std::pair<const char *, const char *>, 6> parts{{
        {"Date", "Year"},
        {"Date", "Month"},
        {"Date", "Day"},
        {"Time", "Hour"},
        {"Time", "Minute"},
        {"Time", "Second"},
    }};
    QStringList values;
    for (const auto &[group, field] : parts) {
        const QString text = firstNodeText(doc.get(), QStringLiteral("//*[local-name()='UTCDateTime']//*[local-name()='%1']"
                                                                     "//*[local-name()='%2']")
                                                          .arg(QLatin1String(group), QLatin1String(field)));
        if (text.isEmpty())
            return QString();
        values.append(text);
    }
    // Month 3, day 7 and hour 9 become 03, 07 and 09; the year is taken as it stands.
    return QStringLiteral("%1-%2-%3T%4:%5:%6Z")
        .arg(values[0], padded(values[1]), padded(values[2]), padded(values[3]), padded(values[4]), padded(values[5]));
}

// An unreadable reply gives zero matches and so an empty map. If a namespace occurs twice, the
// later address replaces the earlier one.
QHash<QString, QString> DomParser::getServices(QString reply)
{
    serviceMap.clear();
    const lx::DocPtr doc = parseDocument(reply);
    const lx::XPathObjectPtr result = evaluate(doc.get(), byLocalName(QStringLiteral("Service")));
    const int count = matchCount(result.get());
    for (int i = 0; i < count; ++i) {
        xmlNode *service = result->nodesetval->nodeTab[i];
        const QString ns = firstNodeText(doc.get(), descendant(QStringLiteral("Namespace")), service);
        const QString address = firstNodeText(doc.get(), descendant(QStringLiteral("XAddr")), service);
        if (!ns.isEmpty() && !address.isEmpty())
            serviceMap.insert(ns, address);
    }
    return serviceMap;
}

// Fills the same serviceMap as getServices, under namespace keys, from a reply that names
// categories instead. The map is cleared first, so the results of the two methods are not merged.
QHash<QString, QString> DomParser::getCapabilities(QString reply)
{
    serviceMap.clear();
    const lx::DocPtr doc = parseDocument(reply);
    if (!doc)
        return serviceMap;
    struct Category
    {
        const char *name;
        QLatin1String ns;
        QLatin1String alsoNs;
    };
    static const std::array<Category, 7> categories{{
        {"Device", onvifns::device, {}},
        {"Media", onvifns::media1, {}},
        {"Media2", onvifns::media2, {}},
        {"PTZ", onvifns::ptz20, {}},
        {"Events", onvifns::events, {}},
        {"Imaging", onvifns::imaging20, onvifns::imaging10},
        {"DeviceIO", onvifns::deviceIO, {}},
    }};
    for (const Category &category : categories) {
        const QString address = firstNodeText(
            doc.get(), QStringLiteral("//*[local-name()='Capabilities']//*[local-name()='%1']//*[local-name()='XAddr']")
                           .arg(QLatin1String(category.name)));
        if (address.isEmpty())
            continue;
        serviceMap.insert(category.ns, address);
        // Imaging is entered under two namespaces, so a lookup by either one finds its address.
        if (!category.alsoNs.isEmpty())
            serviceMap.insert(category.alsoNs, address);
    }
    return serviceMap;
}

// Adds one profile to the token lists and maps. The seen lists last for one getProfiles run and
// keep a token from being added twice; a repeated profile token still updates the maps, where the
// later value wins.
void DomParser::readProfile(xmlDoc *doc, xmlNode *profile, QStringList &seenProfiles, QStringList &seenNodes)
{
    QString token = attributeText(profile, "token");
    if (token.isEmpty())
        token = firstNodeText(doc, QStringLiteral("descendant::*[local-name()='Token' or local-name()='ProfileToken']"),
                              profile);
    // Both maps are keyed by the profile token, so a profile without one cannot be stored.
    if (token.isEmpty())
        return;
    if (!seenProfiles.contains(token)) {
        seenProfiles.append(token);
        currentPtz->addProfileToken(token);
    }

    const QString encoder =
        attributeText(firstNode(doc, descendant(QStringLiteral("VideoEncoderConfiguration")), profile), "token");
    if (!encoder.isEmpty())
        encoderTokenMap.insert(token, encoder);

    // Replies name the video source in different places; the four lookups run in order and stop at
    // the first that gives a text.
    QString source = firstNodeText(
        doc, QStringLiteral("descendant::*[local-name()='VideoSourceConfiguration']//*[local-name()='SourceToken']"),
        profile);
    if (source.isEmpty())
        source = firstNodeText(doc, descendant(QStringLiteral("VideoSourceToken")), profile);
    if (source.isEmpty())
        source = firstNodeText(
            doc, QStringLiteral("descendant::*[local-name()='VideoSourceConfiguration']//*[local-name()='InputToken']"),
            profile);
    if (source.isEmpty())
        source = attributeText(firstNode(doc, descendant(QStringLiteral("VideoSource")), profile), "token");
    if (!source.isEmpty())
        sourceTokenMap.insert(token, source);

    // Without a NodeToken the configuration's own token attribute is used. Profiles may share a
    // node: two that name N1 add it once.
    QString node = firstNodeText(
        doc, QStringLiteral("descendant::*[local-name()='PTZConfiguration']//*[local-name()='NodeToken']"), profile);
    if (node.isEmpty())
        node = attributeText(firstNode(doc, descendant(QStringLiteral("PTZConfiguration")), profile), "token");
    if (!node.isEmpty() && !seenNodes.contains(node)) {
        seenNodes.append(node);
        currentPtz->addNodeToken(node);
    }
}

Onvif_ptz *DomParser::getProfiles(QString reply)
{
    encoderTokenMap.clear();
    sourceTokenMap.clear();
    // The old object is deleted here, so pointers handed out earlier dangle, and ranges, presets
    // and positions have to be read again.
    currentPtz = std::make_unique<Onvif_ptz>();
    const lx::DocPtr doc = parseDocument(reply);
    const lx::XPathObjectPtr result =
        evaluate(doc.get(), QStringLiteral("//*[local-name()='Profiles' or local-name()='Profile']"));
    const int count = matchCount(result.get());
    if (count < 1)
        return currentPtz.get();
    QStringList seenProfiles;
    QStringList seenNodes;
    for (int i = 0; i < count; ++i)
        readProfile(doc.get(), result->nodesetval->nodeTab[i], seenProfiles, seenNodes);
    logMessage(QStringLiteral("[DEBUG] DomParser::getProfiles :: profiles count = %1")
                   .arg(currentPtz->profileTokens().size()));
    logMessage(QStringLiteral("[DEBUG] DomParser::getProfiles :: node count = %1").arg(currentPtz->nodeTokens().size()));
    logMessage(QStringLiteral("[DEBUG] DomParser::getProfiles :: source-token map count = %1").arg(sourceTokenMap.size()));
    return currentPtz.get();
}

// Joins the limits as "min;max", for example "-1;1". If only one is given the separator stays, as
// in ";1"; an empty result means that neither was found.
QString DomParser::rangeText(xmlDoc *doc, xmlNode *space, const QString &rangeName)
{
    const QString base = descendant(rangeName);
    const QString min = firstNodeText(doc, base + QStringLiteral("/*[local-name()='Min']"), space);
    const QString max = firstNodeText(doc, base + QStringLiteral("/*[local-name()='Max']"), space);
    if (min.isEmpty() && max.isEmpty())
        return QString();
    return min + QLatin1Char(';') + max;
}

void DomParser::parseSpace(xmlDoc *doc, xmlNode *spaces, const QString &spaceName, SpaceKind kind, SpaceAxes axes)
{
    xmlNode *space = firstNode(doc, descendant(spaceName), spaces);
    if (!space)
        return;
    xmlNode *uri = firstNode(doc, descendant(QStringLiteral("URI")), space);
    // A space that has a URI counts only if the URI names a generic space; otherwise it is skipped
    // before a flag is set. A space without a URI is accepted.
    if (uri) {
        const QString text = nodeText(uri);
        const bool generic = text.contains(QLatin1String("VelocityGenericSpace"), Qt::CaseInsensitive) ||
                             text.contains(QLatin1String("TranslationGenericSpace"), Qt::CaseInsensitive) ||
                             text.contains(QLatin1String("PositionGenericSpace"), Qt::CaseInsensitive);
        if (!generic)
            return;
    }
    Onvif_ptz &ptz = *currentPtz;
    using RangeSetter = void (Onvif_ptz::*)(const QString &);
    // The kind selects the setters, so the range code below serves all three kinds. The pan-tilt
    // and zoom spaces of a kind set the same flag, so either one marks the kind as supported.
    RangeSetter pan = nullptr, tilt = nullptr, zoom = nullptr;
    switch (kind) {
    case SpaceKind::Continuous:
        ptz.setContinuousSupported(true);
        pan = &Onvif_ptz::setContinuousPanRange;
        tilt = &Onvif_ptz::setContinuousTiltRange;
        zoom = &Onvif_ptz::setContinuousZoomRange;
        break;
    case SpaceKind::Relative:
        ptz.setRelativeSupported(true);
        pan = &Onvif_ptz::setRelativePanRange;
        tilt = &Onvif_ptz::setRelativeTiltRange;
        zoom = &Onvif_ptz::setRelativeZoomRange;
        break;
    case SpaceKind::Absolute:
        ptz.setAbsoluteSupported(true);
        pan = &Onvif_ptz::setAbsolutePanRange;
        tilt = &Onvif_ptz::setAbsoluteTiltRange;
        zoom = &Onvif_ptz::setAbsoluteZoomRange;
        break;
    }
    const QString x = rangeText(doc, space, QStringLiteral("XRange"));
    // A zoom space has a single axis, so its XRange is the zoom range and not a pan range.
    if (axes == SpaceAxes::Zoom) {
        if (!x.isEmpty())
            (ptz.*zoom)(x);
        return;
    }
    const QString y = rangeText(doc, space, QStringLiteral("YRange"));
    if (!x.isEmpty())
        (ptz.*pan)(x);
    if (!y.isEmpty())
        (ptz.*tilt)(y);
}

Onvif_ptz *DomParser::getNodes(QString reply)
{
    const lx::DocPtr doc = parseDocument(reply);
    // Only the first SupportedPTZSpaces element is read, so in a reply with several nodes the
    // first one that has it sets the ranges.
    xmlNode *spaces = firstNode(doc.get(), byLocalName(QStringLiteral("SupportedPTZSpaces")));
    if (!spaces)
        return currentPtz.get();
    struct Space
    {
        const char *name;
        SpaceKind kind;
        SpaceAxes axes;
    };
    static const std::array<Space, 6> table{{
        {"ContinuousPanTiltVelocitySpace", SpaceKind::Continuous, SpaceAxes::PanTilt},
        {"ContinuousZoomVelocitySpace", SpaceKind::Continuous, SpaceAxes::Zoom},
        {"RelativePanTiltTranslationSpace", SpaceKind::Relative, SpaceAxes::PanTilt},
        {"RelativeZoomTranslationSpace", SpaceKind::Relative, SpaceAxes::Zoom},
        {"AbsolutePanTiltPositionSpace", SpaceKind::Absolute, SpaceAxes::PanTilt},
        {"AbsoluteZoomPositionSpace", SpaceKind::Absolute, SpaceAxes::Zoom},
    }};
    for (const Space &space : table)
        parseSpace(doc.get(), spaces, QLatin1String(space.name), space.kind, space.axes);
    return currentPtz.get();
}

Onvif_ptz *DomParser::getPresets(QString reply)
{
    const lx::DocPtr doc = parseDocument(reply);
    if (!doc)
        return currentPtz.get();
    // Starts with the tokens already held, so reading the same reply twice adds nothing.
    QStringList collected;
    for (Onvif_preset_token *preset : currentPtz->presets()) {
        if (!preset->token().isEmpty())
            collected.append(preset->token());
    }
    const lx::XPathObjectPtr result = evaluate(doc.get(), byLocalName(QStringLiteral("Preset")));
    const int count = matchCount(result.get());
    for (int i = 0; i < count; ++i) {
        xmlNode *match = result->nodesetval->nodeTab[i];
        const QString token = attributeText(match, "token");
        if (token.isEmpty() || collected.contains(token))
            continue;
        const QString name = firstNodeText(doc.get(), descendant(QStringLiteral("Name")), match);
        // Skips names that contain "Preset" in either case: "preset 12" is left out, while "Gate"
        // and an empty name are kept.
        if (name.contains(QLatin1String("Preset"), Qt::CaseInsensitive))
            continue;
        currentPtz->addPreset(new Onvif_preset_token(token, name));
        collected.append(token);
    }
    return currentPtz.get();
}

// Positions are stored as the reply's texts. An absent attribute leaves the last known value, so a
// partial status does not erase it.
Onvif_ptz *DomParser::getStatus(QString reply)
{
    const lx::DocPtr doc = parseDocument(reply);
    if (!doc)
        return currentPtz.get();
    const QString base = QStringLiteral("//*[local-name()='PTZStatus']//*[local-name()='Position']//*[local-name()='%1']");
    if (xmlNode *panTilt = firstNode(doc.get(), base.arg(QLatin1String("PanTilt")))) {
        const QString x = attributeText(panTilt, "x");
        const QString y = attributeText(panTilt, "y");
        if (!x.isEmpty())
            currentPtz->setPanPosition(x);
        if (!y.isEmpty())
            currentPtz->setTiltPosition(y);
    }
    if (xmlNode *zoom = firstNode(doc.get(), base.arg(QLatin1String("Zoom")))) {
        const QString x = attributeText(zoom, "x");
        if (!x.isEmpty())
            currentPtz->setZoomPosition(x);
    }
    return currentPtz.get();
}

// Prefers the Text inside Reason, then takes one found elsewhere in the Fault. An empty result can
// mean no fault, a fault without text or an unreadable reply.
QString DomParser::getFaultText(QString reply)
{
    const lx::DocPtr doc = parseDocument(reply);
    if (!doc)
        return QString();
    const QString text = firstNodeText(
        doc.get(), QStringLiteral("//*[local-name()='Fault']//*[local-name()='Reason']//*[local-name()='Text']"));
    if (!text.isEmpty())
        return text;
    return firstNodeText(doc.get(), QStringLiteral("//*[local-name()='Fault']//*[local-name()='Text']"));
}

QString DomParser::getElementText(QString reply, QString elementName)
{
    // The prefix is cut off because the search goes by local name: "tt:Uri" looks for "Uri".
    const qsizetype colon = elementName.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        elementName = elementName.mid(colon + 1);
    const lx::DocPtr doc = parseDocument(reply);
    if (!doc)
        return QString();
    return firstNodeText(doc.get(), byLocalName(elementName));
}
