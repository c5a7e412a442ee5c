/*
 * Picks single values out of ONVIF replies in one forward pass over the XML, without building a
 * tree. Elements are compared by local name in any letter case, so the prefix a camera chooses
 * does not matter. Each function works on its own reader and returns a fresh result, and a parse
 * error travels in that result's error member instead of being thrown.
 */
#include "ptz/onvif/OnvifImagingReader.h"

#include <QXmlStreamReader>

namespace OnvifImagingReader {

namespace {

bool named(const QXmlStreamReader &reader, const char *name)
{
    return reader.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A fragment is enough here: the imaging service's own wrapper elements carry an imaging/wsdl URI
// and so do not match.
bool inSchema(const QXmlStreamReader &reader)
{
    return reader.namespaceUri().contains(QLatin1String("ver10/schema"));
}

} // namespace

VideoSources videoSourceTokens(const QString &reply)
{
    VideoSources out;
    QXmlStreamReader reader(reply);
    reader.setNamespaceProcessing(true);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (!named(reader, "VideoSources") && !named(reader, "VideoSource"))
            continue;
        const QString token = reader.attributes().value(QLatin1String("token")).toString().trimmed();
        if (!token.isEmpty() && !out.tokens.contains(token))
            out.tokens.append(token);
    }
    // A reply cut off halfway may already have given tokens; they are dropped so that a partial
    // list never passes for a complete one.
    if (reader.hasError()) {
        out.error = reader.errorString();
        out.tokens.clear();
    }
    return out;
}

FocusRange focusDistanceRange(const QString &reply)
{
    FocusRange out;
    bool inRelative = false;
    bool inDistance = false;
    bool haveMin = false;
    bool haveMax = false;
    QXmlStreamReader reader(reply);
    reader.setNamespaceProcessing(true);
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (named(reader, "Relative") && inSchema(reader)) {
                inRelative = true;
            } else if (inRelative && named(reader, "Distance") && inSchema(reader)) {
                inDistance = true;
            } else if (inRelative && inDistance && (named(reader, "Min") || named(reader, "Max"))) {
                // The name is taken first because readElementText() moves the reader on to the end
                // tag.
                const bool isMin = named(reader, "Min");
                bool ok = false;
                const double value = reader.readElementText().trimmed().toDouble(&ok);
                // Text that is no number leaves its flag unset: with Min "-1.0" and Max "abc", min
                // becomes -1.0 but found stays false.
                if (ok && isMin) {
                    out.min = value;
                    haveMin = true;
                } else if (ok) {
                    out.max = value;
                    haveMax = true;
                }
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (named(reader, "Distance") && inSchema(reader))
                inDistance = false;
            else if (named(reader, "Relative") && inSchema(reader))
                inRelative = false;
        }
    }
    if (reader.hasError()) {
        out.error = reader.errorString();
        return out;
    }
    out.found = haveMin && haveMax;
    return out;
}

} // namespace OnvifImagingReader
