/*
 * Keeps window and camera strip placement as small values under group paths of the settings store.
 * The main window uses one fixed group; strip getters and setters build a path from the strip
 * name, and from the cell number for a cell, then go through readInt or writeValues, which check
 * the name before touching the store. A getter's fallback is what callers see for a value never
 * saved, so it is part of the contract. Nothing is cached here: the values live in the store of
 * the SettingsStore passed in.
 */
#include "settings/StripLayoutStore.h"

#include "app/base/Logging.h"
#include "settings/SettingsNames.h"
#include "settings/StoreGroup.h"

namespace {

const QString kGeometry = QStringLiteral("geometry");

} // namespace

// Only a reference is kept, so core must outlive this object.
StripLayoutStore::StripLayoutStore(SettingsStore &core) : m_core(core) {}

// With nothing stored this gives QRect(0, 0, -1, -1), which Qt reports as invalid, so a caller can
// tell it from a saved placement.
QRect StripLayoutStore::get_geometry() const
{
    StoreGroup group(m_core.store(), kGeometry);
    return QRect(m_core.store().value("x", 0).toInt(), m_core.store().value("y", 0).toInt(),
                 m_core.store().value("width", -1).toInt(), m_core.store().value("height", -1).toInt());
}

bool StripLayoutStore::get_geometry_maximized() const
{
    StoreGroup group(m_core.store(), kGeometry);
    // A window whose state was never saved counts as maximized.
    return m_core.store().value("maximized", true).toBool();
}

// The path is fixed, so there is no strip name to check, unlike in the strip setters.
void StripLayoutStore::set_geometry(int x, int y, int width, int height, bool maximized)
{
    StoreGroup group(m_core.store(), kGeometry);
    m_core.store().setValue("x", x);
    m_core.store().setValue("y", y);
    m_core.store().setValue("width", width);
    m_core.store().setValue("height", height);
    m_core.store().setValue("maximized", maximized);
}

QString StripLayoutStore::optionsPath(const QString &strip)
{
    return "bandeau/" + strip + "/visu_bandeau";
}

// Beside the options group, not inside it: strip "left" has "bandeau/left/geometry" and
// "bandeau/left/visu_bandeau".
QString StripLayoutStore::windowPath(const QString &strip)
{
    return "bandeau/" + strip + "/geometry";
}

// Cell 3 of strip "left" gives "bandeau/left/visu_bandeau/camera3". The number is used as it
// comes, without a range check.
QString StripLayoutStore::cellPath(const QString &strip, int cell)
{
    return optionsPath(strip) + "/camera" + QString::number(cell);
}

// The strip is passed next to the path built from it only to be checked. The fallback covers a
// refused name and a missing key; a stored text that is not a number reads 0, whatever the
// fallback.
int StripLayoutStore::readInt(const QString &strip, const QString &path, const char *key, int fallback) const
{
    if (!settingsnames::isStripPath(strip))
        return fallback;
    StoreGroup group(m_core.store(), path);
    return m_core.store().value(QLatin1String(key), fallback).toInt();
}

// Writes the listed keys and leaves the others of the group as they are; a refused name drops the
// whole list. The list only refers to the caller's temporary array, so it must not be kept beyond
// the call.
void StripLayoutStore::writeValues(const QString &strip, const QString &path, KeyValues values)
{
    if (!m_core.acceptStripPath(strip, "bandeau"))
        return;
    StoreGroup group(m_core.store(), path);
    for (const auto &[key, value] : values)
        m_core.store().setValue(QLatin1String(key), value);
}

int StripLayoutStore::get_bandeau_ActiveCams(const QString &strip) const
{
    // Logged at each call, also when the name is then refused.
    logMessage("[INFO] Settings :: get_bandeau_ActiveCams + " + strip);
    return readInt(strip, optionsPath(strip), "bandeau_nb_active_cam", 0);
}

int StripLayoutStore::get_bandeau_orientation(const QString &strip) const
{
    return readInt(strip, optionsPath(strip), "bandeau_orientation", 0);
}

int StripLayoutStore::get_bandeau_qualite(const QString &strip) const
{
    return readInt(strip, optionsPath(strip), "bandeau_qualite", 0);
}

int StripLayoutStore::get_bandeau_aspect(const QString &strip) const
{
    return readInt(strip, optionsPath(strip), "bandeau_aspect", 0);
}

int StripLayoutStore::get_bandeau_autolaunch(const QString &strip) const
{
    return readInt(strip, optionsPath(strip), "bandeau_autolaunch", 0);
}

int StripLayoutStore::get_bandeau_grid_cols(const QString &strip) const
{
    return readInt(strip, optionsPath(strip), "bandeau_grid_cols", 0);
}

int StripLayoutStore::get_bandeau_grid_rows(const QString &strip) const
{
    return readInt(strip, optionsPath(strip), "bandeau_grid_rows", 0);
}

int StripLayoutStore::get_bandeau_motion(const QString &strip) const
{
    return readInt(strip, optionsPath(strip), "bandeau_motion", 0);
}

// Defaults to 1, like get_bandeau_top; the other single strip options default to 0.
int StripLayoutStore::get_bandeau_overlay(const QString &strip) const
{
    return readInt(strip, optionsPath(strip), "bandeau_overlay", 1);
}

int StripLayoutStore::get_bandeau_timestamp(const QString &strip) const
{
    return readInt(strip, optionsPath(strip), "bandeau_timestamp", 0);
}

int StripLayoutStore::get_bandeau_top(const QString &strip) const
{
    return readInt(strip, optionsPath(strip), "bandeau_top", 1);
}

// Four separate reads, each checking the name again; a refused or never saved strip gives 0, 0,
// -1, -1.
std::array<int, 4> StripLayoutStore::get_bandeau_geometry(const QString &strip) const
{
    const QString path = windowPath(strip);
    return {readInt(strip, path, "x", 0), readInt(strip, path, "y", 0), readInt(strip, path, "width", -1),
            readInt(strip, path, "height", -1)};
}

int StripLayoutStore::get_bandeau_camera_id(const QString &strip, int cell) const
{
    // Stored as the caller's text: missing reads -1, a non-number 0.
    return readInt(strip, cellPath(strip, cell), "bandeau_camera_id", -1);
}

int StripLayoutStore::get_bandeau_camera_index(const QString &strip, int cell) const
{
    return readInt(strip, cellPath(strip, cell), "bandeau_camera_index", 0);
}

// Written by set_bandeau_cell, not by set_bandeau_camera, in spite of its key. The -1 tells a
// missing value from a stored 0.
int StripLayoutStore::get_bandeau_camera_quality(const QString &strip, int cell) const
{
    return readInt(strip, cellPath(strip, cell), "bandeau_camera_quality", -1);
}

// Row and column count from a stored 0 upwards or not as the caller decides; -1 is the answer when
// no position was saved.
int StripLayoutStore::get_bandeau_cell_row(const QString &strip, int cell) const
{
    return readInt(strip, cellPath(strip, cell), "bandeau_cell_row", -1);
}

int StripLayoutStore::get_bandeau_cell_col(const QString &strip, int cell) const
{
    return readInt(strip, cellPath(strip, cell), "bandeau_cell_col", -1);
}

// A cell without a saved span covers one row, and likewise one column.
int StripLayoutStore::get_bandeau_cell_row_span(const QString &strip, int cell) const
{
    return readInt(strip, cellPath(strip, cell), "bandeau_cell_row_span", 1);
}

int StripLayoutStore::get_bandeau_cell_col_span(const QString &strip, int cell) const
{
    return readInt(strip, cellPath(strip, cell), "bandeau_cell_col_span", 1);
}

// The cell's own value, without falling back to the strip's: -1 when missing, where
// get_bandeau_timestamp gives 0. Aspect, motion and overlay of a cell work the same way.
int StripLayoutStore::get_bandeau_cell_timestamp(const QString &strip, int cell) const
{
    return readInt(strip, cellPath(strip, cell), "bandeau_cell_timestamp", -1);
}

int StripLayoutStore::get_bandeau_cell_aspect(const QString &strip, int cell) const
{
    return readInt(strip, cellPath(strip, cell), "bandeau_cell_aspect", -1);
}

int StripLayoutStore::get_bandeau_cell_motion(const QString &strip, int cell) const
{
    return readInt(strip, cellPath(strip, cell), "bandeau_cell_motion", -1);
}

int StripLayoutStore::get_bandeau_cell_overlay(const QString &strip, int cell) const
{
    return readInt(strip, cellPath(strip, cell), "bandeau_cell_overlay", -1);
}

// Aspect, autolaunch, timestamp and grid are not touched; they have setters of their own. The
// arguments are all plain ints, so a swapped pair compiles and lands under the wrong keys.
void StripLayoutStore::set_bandeau(const QString &strip, int nb_active_cam, int orientation, int qualite, int top,
                                   int overlay, int motion)
{
    writeValues(strip, optionsPath(strip),
                {{"bandeau_nb_active_cam", nb_active_cam},
                 {"bandeau_orientation", orientation},
                 {"bandeau_qualite", qualite},
                 {"bandeau_top", top},
                 {"bandeau_overlay", overlay},
                 {"bandeau_motion", motion}});
}

void StripLayoutStore::set_bandeau_aspect(const QString &strip, int aspect)
{
    writeValues(strip, optionsPath(strip), {{"bandeau_aspect", aspect}});
}

void StripLayoutStore::set_bandeau_autolaunch(const QString &strip, int autolaunch)
{
    writeValues(strip, optionsPath(strip), {{"bandeau_autolaunch", autolaunch}});
}

void StripLayoutStore::set_bandeau_timestamp(const QString &strip, int timestamp)
{
    writeValues(strip, optionsPath(strip), {{"bandeau_timestamp", timestamp}});
}

// Takes rows before columns.
void StripLayoutStore::set_bandeau_grid(const QString &strip, int rows, int cols)
{
    writeValues(strip, optionsPath(strip), {{"bandeau_grid_rows", rows}, {"bandeau_grid_cols", cols}});
}

// The short keys are the same as the main window's; only the group path keeps the two apart.
void StripLayoutStore::set_bandeau_geometry(const QString &strip, int x, int y, int width, int height)
{
    writeValues(strip, windowPath(strip), {{"x", x}, {"y", y}, {"width", width}, {"height", height}});
}

void StripLayoutStore::set_bandeau_camera(const QString &strip, int cell, const QString &cameraName,
                                          const QString &cameraId, int cameraIndex)
{
    // The id is stored as text and read back as a number by get_bandeau_camera_id: "12" gives 12.
    // The name has no getter in this class.
    writeValues(
        strip, cellPath(strip, cell),
        {{"bandeau_camera_name", cameraName}, {"bandeau_camera_id", cameraId}, {"bandeau_camera_index", cameraIndex}});
}

// Shares the cell's group with set_bandeau_camera but no key with it, so either can be called
// without losing what the other wrote. All nine values are replaced at each call, so a caller
// changing one must pass the current values of the rest.
void StripLayoutStore::set_bandeau_cell(const QString &strip, int cell, int row, int col, int row_span, int col_span,
                                        int quality, int timestamp, int aspect, int motion, int overlay)
{
    writeValues(strip, cellPath(strip, cell),
                {{"bandeau_cell_row", row},
                 {"bandeau_cell_col", col},
                 {"bandeau_cell_row_span", row_span},
                 {"bandeau_cell_col_span", col_span},
                 {"bandeau_camera_quality", quality},
                 {"bandeau_cell_timestamp", timestamp},
                 {"bandeau_cell_aspect", aspect},
                 {"bandeau_cell_motion", motion},
                 {"bandeau_cell_overlay", overlay}});
}
