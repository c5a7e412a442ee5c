#pragma once

#include "ptz/onvif/LibXmlPtr.h"
#include "ptz/onvif/Onvif_ptz.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

// Reads the SOAP replies of an ONVIF camera with libxml2 and XPath. Every
// expression matches by local-name(), so prefixes and default namespaces
// never matter. Each call parses its reply afresh; nothing is reported as an
// error: what cannot be read gives an empty text, an empty map or the record
// unchanged. Used on the owning driver's thread only.
class DomParser : public QObject
{
    Q_OBJECT

public:
    DomParser();
    ~DomParser() override;

    // The camera's UTC clock as "YYYY-MM-DDThh:mm:ssZ", or empty.
    QString getSystemDateAndTime(QString reply);
    // Service namespace URI -> address; each rebuilds the service map.
    QHash<QString, QString> getServices(QString reply);
    QHash<QString, QString> getCapabilities(QString reply);
    // Replaces the PTZ record with a new one and rebuilds the token maps. A
    // pointer handed out before is gone after this call.
    Onvif_ptz *getProfiles(QString reply);
    // These three add to the current record.
    Onvif_ptz *getNodes(QString reply);
    Onvif_ptz *getPresets(QString reply);
    Onvif_ptz *getStatus(QString reply);
    QString getFaultText(QString reply);
    // Text of the first element of that local name ("tt:Name" works too).
    QString getElementText(QString reply, QString elementName);

    QHash<QString, QString> services() const { return serviceMap; }
    QHash<QString, QString> encoderTokens() const { return encoderTokenMap; }
    QHash<QString, QString> sourceTokens() const { return sourceTokenMap; }

private:
    enum class SpaceKind { Continuous, Relative, Absolute };
    enum class SpaceAxes { PanTilt, Zoom };

    static lx::DocPtr parseDocument(const QString &reply);
    static lx::XPathObjectPtr evaluate(xmlDoc *doc, const QString &expression, xmlNode *context = nullptr);
    static xmlNode *firstNode(xmlDoc *doc, const QString &expression, xmlNode *context = nullptr);
    static QString firstNodeText(xmlDoc *doc, const QString &expression, xmlNode *context = nullptr);
    static QString nodeText(xmlNode *node);
    static QString attributeText(xmlNode *node, const char *attribute);
    static QString rangeText(xmlDoc *doc, xmlNode *space, const QString &rangeName);
    void parseSpace(xmlDoc *doc, xmlNode *spaces, const QString &spaceName, SpaceKind kind, SpaceAxes axes);
    void readProfile(xmlDoc *doc, xmlNode *profile, QStringList &seenProfiles, QStringList &seenNodes);

    QHash<QString, QString> serviceMap;
    std::unique_ptr<Onvif_ptz> currentPtz;
    QHash<QString, QString> encoderTokenMap;
    QHash<QString, QString> sourceTokenMap;
};
