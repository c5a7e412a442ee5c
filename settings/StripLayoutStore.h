#pragma once

#include "settings/SettingsStore.h"

#include <QRect>

#include <array>

// Placement of the main window ("geometry") and the camera strips
// ("bandeau" / strip / "visu_bandeau", its "geometry" and one "camera" + N
// group per cell). Store-wide keys: no set suffix. A strip name is one path
// level, or the server-scoped path "strip//child"; other names with "/" or
// "\" are refused (reads give the defaults, writes change nothing).
class StripLayoutStore
{
public:
    explicit StripLayoutStore(SettingsStore &core);
    StripLayoutStore(const StripLayoutStore &) = delete;
    StripLayoutStore &operator=(const StripLayoutStore &) = delete;

    QRect get_geometry() const;
    bool get_geometry_maximized() const;
    void set_geometry(int x, int y, int width, int height, bool maximized);

    int get_bandeau_ActiveCams(const QString &strip) const;
    int get_bandeau_orientation(const QString &strip) const;
    int get_bandeau_qualite(const QString &strip) const;
    int get_bandeau_aspect(const QString &strip) const;
    int get_bandeau_autolaunch(const QString &strip) const;
    int get_bandeau_grid_cols(const QString &strip) const;
    int get_bandeau_grid_rows(const QString &strip) const;
    int get_bandeau_motion(const QString &strip) const;
    int get_bandeau_overlay(const QString &strip) const;
    int get_bandeau_timestamp(const QString &strip) const;
    int get_bandeau_top(const QString &strip) const;
    // x, y, width, height of the strip's window.
    std::array<int, 4> get_bandeau_geometry(const QString &strip) const;

    int get_bandeau_camera_id(const QString &strip, int cell) const;
    int get_bandeau_camera_index(const QString &strip, int cell) const;
    int get_bandeau_camera_quality(const QString &strip, int cell) const;
    int get_bandeau_cell_row(const QString &strip, int cell) const;
    int get_bandeau_cell_col(const QString &strip, int cell) const;
    int get_bandeau_cell_row_span(const QString &strip, int cell) const;
    int get_bandeau_cell_col_span(const QString &strip, int cell) const;
    int get_bandeau_cell_timestamp(const QString &strip, int cell) const;
    int get_bandeau_cell_aspect(const QString &strip, int cell) const;
    int get_bandeau_cell_motion(const QString &strip, int cell) const;
    int get_bandeau_cell_overlay(const QString &strip, int cell) const;

    void set_bandeau(const QString &strip, int nb_active_cam, int orientation, int qualite, int top, int overlay,
                     int motion);
    void set_bandeau_aspect(const QString &strip, int aspect);
    void set_bandeau_autolaunch(const QString &strip, int autolaunch);
    void set_bandeau_timestamp(const QString &strip, int timestamp);
    void set_bandeau_grid(const QString &strip, int rows, int cols);
    void set_bandeau_geometry(const QString &strip, int x, int y, int width, int height);
    void set_bandeau_camera(const QString &strip, int cell, const QString &cameraName, const QString &cameraId,
                            int cameraIndex);
    void set_bandeau_cell(const QString &strip, int cell, int row, int col, int row_span, int col_span, int quality,
                          int timestamp, int aspect, int motion, int overlay);

private:
    using KeyValues = std::initializer_list<std::pair<const char *, QVariant>>;
    // Group paths below the root: strip options, strip window, one cell.
    static QString optionsPath(const QString &strip);
    static QString windowPath(const QString &strip);
    static QString cellPath(const QString &strip, int cell);
    int readInt(const QString &strip, const QString &path, const char *key, int fallback) const;
    void writeValues(const QString &strip, const QString &path, KeyValues values);

    SettingsStore &m_core;
};
