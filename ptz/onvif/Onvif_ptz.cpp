/*
 * Turns the range and number texts of camera replies into floats and keeps the list of presets.
 * The range setters all pass their own pair of fields to setRange(), which reads each half with
 * readFloat().
 */
#include "ptz/onvif/Onvif_ptz.h"

Onvif_ptz::Onvif_ptz() : QObject(nullptr) {}

Onvif_ptz::~Onvif_ptz() = default;

QList<Onvif_preset_token *> Onvif_ptz::presets() const
{
    // The pointers come in the order of adding and stay valid only as long as this record lives.
    QList<Onvif_preset_token *> out;
    out.reserve(qsizetype(m_presets.size()));
    for (const auto &preset : m_presets)
        out.append(preset.get());
    return out;
}

void Onvif_ptz::addPreset(Onvif_preset_token *preset)
{
    // Null is ignored, so presets() never contains one. A pointer may be added only once, because
    // each entry deletes its preset.
    if (preset)
        m_presets.emplace_back(preset);
}

float Onvif_ptz::readFloat(const QString &text)
{
    bool ok = false;
    // The result of a failed conversion is discarded: "0,5" gives 0, " 0.5 " gives 0.5.
    const float value = text.trimmed().toFloat(&ok);
    return ok ? value : 0.0f;
}

void Onvif_ptz::setRange(const QString &range, float &min, float &max)
{
    // Empty parts are kept so that each half holds its place: ";1" reads as 0 and 1.
    const QStringList parts = range.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() < 2)
        return;
    min = readFloat(parts.at(0));
    max = readFloat(parts.at(1));
}

void Onvif_ptz::setContinuousPanRange(const QString &range) { setRange(range, m_continuousPanMin, m_continuousPanMax); }
void Onvif_ptz::setContinuousTiltRange(const QString &range) { setRange(range, m_continuousTiltMin, m_continuousTiltMax); }
void Onvif_ptz::setContinuousZoomRange(const QString &range) { setRange(range, m_continuousZoomMin, m_continuousZoomMax); }
void Onvif_ptz::setRelativePanRange(const QString &range) { setRange(range, m_relativePanMin, m_relativePanMax); }
void Onvif_ptz::setRelativeTiltRange(const QString &range) { setRange(range, m_relativeTiltMin, m_relativeTiltMax); }
void Onvif_ptz::setRelativeZoomRange(const QString &range) { setRange(range, m_relativeZoomMin, m_relativeZoomMax); }
void Onvif_ptz::setAbsolutePanRange(const QString &range) { setRange(range, m_absolutePanMin, m_absolutePanMax); }
void Onvif_ptz::setAbsoluteTiltRange(const QString &range) { setRange(range, m_absoluteTiltMin, m_absoluteTiltMax); }
void Onvif_ptz::setAbsoluteZoomRange(const QString &range) { setRange(range, m_absoluteZoomMin, m_absoluteZoomMax); }
