#pragma once

#include <QString>

// One favourite server as the store gives it back: its enciphered fields
// deciphered, no password, no group, no quality.
struct FavorisRecord
{
    int id = -1;
    QString address;
    QString port;
    QString login;
    QString extra;
    QString label;
    QString connectionUrl;
    QString autoConnect; // "true" or empty
    QString name;
    QString certificateExpiry;
    int groupPosition = -1;
    bool https = false;
};
