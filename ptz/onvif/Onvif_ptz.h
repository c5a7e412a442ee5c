#pragma once

#include "ptz/onvif/Onvif_preset_token.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What the ONVIF driver knows of one camera's PTZ side: profile and node
// tokens, the speed and position ranges of each kind of move, the last
// reported position, the presets and the markers of moves in flight. Filled
// by the XML reader from the camera's replies; the record owns its presets.
class Onvif_ptz : public QObject
{
    Q_OBJECT

public:
    Onvif_ptz();
    ~Onvif_ptz() override;

    float continuousPanMin() const { return m_continuousPanMin; }
    float continuousPanMax() const { return m_continuousPanMax; }
    float continuousTiltMin() const { return m_continuousTiltMin; }
    float continuousTiltMax() const { return m_continuousTiltMax; }
    float continuousZoomMin() const { return m_continuousZoomMin; }
    float continuousZoomMax() const { return m_continuousZoomMax; }
    float relativePanMin() const { return m_relativePanMin; }
    float relativePanMax() const { return m_relativePanMax; }
    float relativeTiltMin() const { return m_relativeTiltMin; }
    float relativeTiltMax() const { return m_relativeTiltMax; }
    float relativeZoomMin() const { return m_relativeZoomMin; }
    float relativeZoomMax() const { return m_relativeZoomMax; }
    float absolutePanMin() const { return m_absolutePanMin; }
    float absolutePanMax() const { return m_absolutePanMax; }
    float absoluteTiltMin() const { return m_absoluteTiltMin; }
    float absoluteTiltMax() const { return m_absoluteTiltMax; }
    float absoluteZoomMin() const { return m_absoluteZoomMin; }
    float absoluteZoomMax() const { return m_absoluteZoomMax; }
    float panPosition() const { return m_panPosition; }
    float tiltPosition() const { return m_tiltPosition; }
    float zoomPosition() const { return m_zoomPosition; }
    bool stopMovePending() const { return m_stopMovePending; }
    bool zoomMovePending() const { return m_zoomMovePending; }
    bool zoomLimitMovePending() const { return m_zoomLimitMovePending; }
    bool continuousSupported() const { return m_continuousSupported; }
    bool relativeSupported() const { return m_relativeSupported; }
    bool absoluteSupported() const { return m_absoluteSupported; }
    QStringList profileTokens() const { return m_profileTokens; }
    QStringList nodeTokens() const { return m_nodeTokens; }
    // Copies of the pointers; the presets stay owned by the record.
    QList<Onvif_preset_token *> presets() const;

    // Range texts are "min;max"; a text without ";" changes nothing.
    void setContinuousPanRange(const QString &range);
    void setContinuousTiltRange(const QString &range);
    void setContinuousZoomRange(const QString &range);
    void setRelativePanRange(const QString &range);
    void setRelativeTiltRange(const QString &range);
    void setRelativeZoomRange(const QString &range);
    void setAbsolutePanRange(const QString &range);
    void setAbsoluteTiltRange(const QString &range);
    void setAbsoluteZoomRange(const QString &range);

    void setPanPosition(const QString &value) { m_panPosition = readFloat(value); }
    void setTiltPosition(const QString &value) { m_tiltPosition = readFloat(value); }
    void setZoomPosition(const QString &value) { m_zoomPosition = readFloat(value); }

    void setStopMovePending(bool on) { m_stopMovePending = on; }
    void setZoomMovePending(bool on) { m_zoomMovePending = on; }
    void setZoomLimitMovePending(bool on) { m_zoomLimitMovePending = on; }
    void setContinuousSupported(bool on) { m_continuousSupported = on; }
    void setRelativeSupported(bool on) { m_relativeSupported = on; }
    void setAbsoluteSupported(bool on) { m_absoluteSupported = on; }

    // Appenders; repeats are the reader's business, not the record's.
    void addProfileToken(const QString &token) { m_profileTokens.append(token); }
    void addNodeToken(const QString &token) { m_nodeTokens.append(token); }
    // Takes ownership of the preset.
    void addPreset(Onvif_preset_token *preset);

    // A float in the C locale; anything that is not a number reads as 0.
    static float readFloat(const QString &text);

private:
    static void setRange(const QString &range, float &min, float &max);

    float m_continuousPanMin = -1.0f, m_continuousPanMax = 1.0f;
    float m_continuousTiltMin = -1.0f, m_continuousTiltMax = 1.0f;
    float m_continuousZoomMin = -1.0f, m_continuousZoomMax = 1.0f;
    float m_relativePanMin = -1.0f, m_relativePanMax = 1.0f;
    float m_relativeTiltMin = -1.0f, m_relativeTiltMax = 1.0f;
    float m_relativeZoomMin = -1.0f, m_relativeZoomMax = 1.0f;
    float m_absolutePanMin = -1.0f, m_absolutePanMax = 1.0f;
    float m_absoluteTiltMin = -1.0f, m_absoluteTiltMax = 1.0f;
    float m_absoluteZoomMin = -1.0f, m_absoluteZoomMax = 1.0f;
    // Nothing reads the positions before a status reply sets them.
    float m_panPosition = 0.0f;
    float m_tiltPosition = 0.0f;
    float m_zoomPosition = 0.0f;
    bool m_stopMovePending = false;
    bool m_zoomMovePending = false;
    bool m_zoomLimitMovePending = false;
    bool m_continuousSupported = false;
    bool m_relativeSupported = false;
    bool m_absoluteSupported = false;
    QStringList m_profileTokens;
    QStringList m_nodeTokens;
    std::vector<std::unique_ptr<Onvif_preset_token>> m_presets;
};
