#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QSettings>

// The text of the settings store's INI file, in the form Qt's own INI
// reader and writer use ("[section]" lines, "%XX" key escapes, "\\" for the
// key separator, "@Variant(...)" values, quoted and escaped texts, comma
// lists), so that existing stores read as before and files written here
// read the same through a plain QSettings.
//
// The store reads and writes its file through these two functions, so that
// a write can be checked whole before the file replaces the store (see
// StoreFile).
namespace initext {

// Every key of the text with its value. A line that cannot be read (no "="
// outside a comment, a section header without "]"), a last line without
// its line end (a cut file) or bytes that are not UTF-8 leave *clean false;
// what can be read is kept.
QSettings::SettingsMap parse(QByteArrayView data, bool *clean);

// The whole file for the keys: the keys at the root in "[General]", then one
// section per first path level.
QByteArray serialize(const QSettings::SettingsMap &map);

} // namespace initext
