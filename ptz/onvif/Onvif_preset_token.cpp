/*
 * Stores both strings and leaves the object without a Qt parent.
 */
#include "ptz/onvif/Onvif_preset_token.h"

Onvif_preset_token::Onvif_preset_token(QString token, QString name)
    : QObject(nullptr), m_token(std::move(token)), m_name(std::move(name))
{
}
