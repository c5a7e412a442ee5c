/*
 * Gives callers one object for the whole settings store and hands the work to specialised parts:
 * groups, strips, options, order, records and conversion. Outside the constructor, a method here
 * wraps one call to one part in a lambda and passes it to run, which hands back the result, so run
 * is the common path for these reads and writes. The constructor has to come first in another
 * sense too: it starts the migration where that applies, then chooses the set suffix in the core
 * that the later calls work with.
 */
#include "settings/Settings.h"

#include "settings/SettingsNames.h"

Settings::Settings(const QString &setName)
{
    // The migration is started before the first run call, so before the favourites sets are read
    // below. With an external configuration it is not started at all.
    if (!usesExternalConfiguration())
        start_migration_once(normalize_group_label(QString()));
    // Both reads and the suffix change share one run call. The group part is called directly here,
    // since the public getters of the same names would start a run inside this one.
    run([&] {
        m_core.setCurrentSetSuffix(settingsnames::chooseSetSuffix(setName, m_groups.get_global_favorites_groupnames(),
                                                                  m_groups.get_global_favorites_current_groupname()));
    });
}

// The lambda captures the arguments by reference, so run has to finish it before returning;
// keeping it for later would leave dangling references. The same holds for the other methods built
// this way.
void Settings::add_favoris_group(const QString &name)
{
    run([&] { return m_groups.add_favoris_group(name); });
}

int Settings::get_last_favoris_group() const
{
    return run([&] { return m_groups.get_last_favoris_group(); });
}

// Looks up by id, while get_favoris_group_id goes from name to id. Both take a QString, so the
// compiler does not catch a swapped argument.
QString Settings::get_favoris_group_name(const QString &id) const
{
    return run([&] { return m_groups.get_favoris_group_name(id); });
}

bool Settings::get_favoris_group_collapsed(const QString &id) const
{
    return run([&] { return m_groups.get_favoris_group_collapsed(id); });
}

QString Settings::get_favoris_group_color(const QString &id) const
{
    return run([&] { return m_groups.get_favoris_group_color(id); });
}

QString Settings::get_favoris_group_id(const QString &name) const
{
    return run([&] { return m_groups.get_favoris_group_id(name); });
}

QStringList Settings::get_favoris_group_names() const
{
    return run([&] { return m_groups.get_favoris_group_names(); });
}

// The group is addressed by its id, as in the matching getter; a caller holding only the name has
// to ask get_favoris_group_id first.
void Settings::set_favoris_group_collapsed(const QString &id, bool collapsed)
{
    run([&] { return m_groups.set_favoris_group_collapsed(id, collapsed); });
}

void Settings::set_favoris_group_color(const QString &id, const QString &color)
{
    run([&] { return m_groups.set_favoris_group_color(id, color); });
}

// Takes a name, unlike the collapsed and colour setters above, which take a group id.
void Settings::remove_child(const QString &name)
{
    run([&] { return m_groups.remove_child(name); });
}

// The constructor uses this same list, together with the current group name, to choose the set
// suffix.
QStringList Settings::get_global_favorites_groupnames() const
{
    return run([&] { return m_groups.get_global_favorites_groupnames(); });
}

void Settings::set_global_favorites_groupnames(const QStringList &names)
{
    run([&] { return m_groups.set_global_favorites_groupnames(names); });
}

QString Settings::get_global_favorites_current_groupname() const
{
    return run([&] { return m_groups.get_global_favorites_current_groupname(); });
}

// This wrapper makes no call to setCurrentSetSuffix itself; in this class's code here, the suffix
// is chosen in the constructor from this name and the list of names.
void Settings::set_global_favorites_current_groupname(const QString &name)
{
    run([&] { return m_groups.set_global_favorites_current_groupname(name); });
}

// Takes no strip, unlike get_bandeau_geometry. The rectangle and the maximized flag are read by
// two separate calls, though set_geometry passes them together.
QRect Settings::get_geometry() const
{
    return run([&] { return m_strips.get_geometry(); });
}

bool Settings::get_geometry_maximized() const
{
    return run([&] { return m_strips.get_geometry_maximized(); });
}

void Settings::set_geometry(int x, int y, int width, int height, bool maximized)
{
    run([&] { return m_strips.set_geometry(x, y, width, height, maximized); });
}

// The strip argument selects whose value is read, and it must be the same text that was given to
// the setters. The strip getters below follow the same pattern, one value per call.
int Settings::get_bandeau_ActiveCams(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_ActiveCams(strip); });
}

int Settings::get_bandeau_orientation(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_orientation(strip); });
}

int Settings::get_bandeau_qualite(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_qualite(strip); });
}

int Settings::get_bandeau_aspect(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_aspect(strip); });
}

int Settings::get_bandeau_autolaunch(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_autolaunch(strip); });
}

int Settings::get_bandeau_grid_cols(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_grid_cols(strip); });
}

int Settings::get_bandeau_grid_rows(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_grid_rows(strip); });
}

int Settings::get_bandeau_motion(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_motion(strip); });
}

int Settings::get_bandeau_overlay(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_overlay(strip); });
}

int Settings::get_bandeau_timestamp(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_timestamp(strip); });
}

int Settings::get_bandeau_top(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_top(strip); });
}

// Returns four plain ints, not a QRect as get_geometry does, so callers pick the values by index.
std::array<int, 4> Settings::get_bandeau_geometry(const QString &strip) const
{
    return run([&] { return m_strips.get_bandeau_geometry(strip); });
}

// The id comes back as an int, although set_bandeau_camera takes it as text.
int Settings::get_bandeau_camera_id(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_camera_id(strip, cell); });
}

int Settings::get_bandeau_camera_index(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_camera_index(strip, cell); });
}

// This value is handed in through set_bandeau_cell; set_bandeau_camera carries only the camera's
// name, id and index.
int Settings::get_bandeau_camera_quality(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_camera_quality(strip, cell); });
}

// Row, column and the two spans are four separate reads, so a caller that needs the whole
// placement of a cell makes four calls.
int Settings::get_bandeau_cell_row(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_cell_row(strip, cell); });
}

int Settings::get_bandeau_cell_col(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_cell_col(strip, cell); });
}

int Settings::get_bandeau_cell_row_span(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_cell_row_span(strip, cell); });
}

int Settings::get_bandeau_cell_col_span(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_cell_col_span(strip, cell); });
}

// Timestamp, aspect, motion and overlay exist both for a strip and for a cell. This wrapper asks
// for the cell's value only and does not combine it with get_bandeau_timestamp.
int Settings::get_bandeau_cell_timestamp(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_cell_timestamp(strip, cell); });
}

int Settings::get_bandeau_cell_aspect(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_cell_aspect(strip, cell); });
}

int Settings::get_bandeau_cell_motion(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_cell_motion(strip, cell); });
}

int Settings::get_bandeau_cell_overlay(const QString &strip, int cell) const
{
    return run([&] { return m_strips.get_bandeau_cell_overlay(strip, cell); });
}

// Six ints in a row mean that a swapped pair still compiles, so the order matters. Aspect,
// autolaunch, timestamp, grid and geometry are not covered here and have their own setters.
void Settings::set_bandeau(const QString &strip, int nb_active_cam, int orientation, int qualite, int top, int overlay,
                           int motion)
{
    run([&] { return m_strips.set_bandeau(strip, nb_active_cam, orientation, qualite, top, overlay, motion); });
}

void Settings::set_bandeau_aspect(const QString &strip, int aspect)
{
    run([&] { return m_strips.set_bandeau_aspect(strip, aspect); });
}

void Settings::set_bandeau_autolaunch(const QString &strip, int autolaunch)
{
    run([&] { return m_strips.set_bandeau_autolaunch(strip, autolaunch); });
}

void Settings::set_bandeau_timestamp(const QString &strip, int timestamp)
{
    run([&] { return m_strips.set_bandeau_timestamp(strip, timestamp); });
}

// Rows come before columns: a grid of 2 rows and 3 columns is passed as 2, 3.
void Settings::set_bandeau_grid(const QString &strip, int rows, int cols)
{
    run([&] { return m_strips.set_bandeau_grid(strip, rows, cols); });
}

void Settings::set_bandeau_geometry(const QString &strip, int x, int y, int width, int height)
{
    run([&] { return m_strips.set_bandeau_geometry(strip, x, y, width, height); });
}

// The camera's name comes before its id; both are text, so a swap goes unnoticed by the compiler.
void Settings::set_bandeau_camera(const QString &strip, int cell, const QString &cameraName, const QString &cameraId,
                                  int cameraIndex)
{
    run([&] { return m_strips.set_bandeau_camera(strip, cell, cameraName, cameraId, cameraIndex); });
}

// After the cell number come position, then size: row 1, column 2, one row high and two columns
// wide is passed as 1, 2, 1, 2. The four display options and the quality follow in the order of
// the signature.
void Settings::set_bandeau_cell(const QString &strip, int cell, int row, int col, int row_span, int col_span,
                                int quality, int timestamp, int aspect, int motion, int overlay)
{
    run([&] {
        return m_strips.set_bandeau_cell(strip, cell, row, col, row_span, col_span, quality, timestamp, aspect, motion,
                                         overlay);
    });
}

// A store without the key gives level 0, so "never set" and "set to 0" look the same.
int Settings::get_debug() const
{
    return run([&] { return m_options.get_debug(); });
}

void Settings::set_debug(int level)
{
    run([&] { return m_options.set_debug(level); });
}

// An empty text means that no decoder is stored, or that an empty one was.
QString Settings::get_hardware_decoder() const
{
    return run([&] { return m_options.get_hardware_decoder(); });
}

void Settings::set_hardware_decoder(const QString &decoder)
{
    run([&] { return m_options.set_hardware_decoder(decoder); });
}

bool Settings::get_use_system_proxy() const
{
    return run([&] { return m_options.get_use_system_proxy(); });
}

void Settings::set_use_system_proxy(bool use)
{
    run([&] { return m_options.set_use_system_proxy(use); });
}

int Settings::get_workspace_autoload(const QString &workspace) const
{
    return run([&] { return m_options.get_workspace_autoload(workspace); });
}

void Settings::set_workspace_autoload(const QString &workspace, int autoload)
{
    run([&] { return m_options.set_workspace_autoload(workspace, autoload); });
}

// Gives -1 when the current server's scope has no value, so callers must handle it apart from the
// real modes.
int Settings::get_serv_streaming() const
{
    return run([&] { return m_options.get_serv_streaming(); });
}

void Settings::set_serv_streaming(int mode)
{
    run([&] { return m_options.set_serv_streaming(mode); });
}

QString Settings::get_serv_migrate_from(const QString &favourite) const
{
    return run([&] { return m_options.get_serv_migrate_from(favourite); });
}

// Storing an empty text leaves the key in place, though the getter then answers as if there were
// none; remove_serv_migrate_from deletes the key itself.
void Settings::set_serv_migrate_from(const QString &favourite, const QString &from)
{
    run([&] { return m_options.set_serv_migrate_from(favourite, from); });
}

void Settings::remove_serv_migrate_from(const QString &favourite)
{
    run([&] { return m_options.remove_serv_migrate_from(favourite); });
}

// Searches the strips only, not the workspaces. An empty answer also covers an empty host or tail.
QString Settings::find_server_scoped_key(const QString &host, const QString &tail) const
{
    return run([&] { return m_options.find_server_scoped_key(host, tail); });
}

// A repeated call normally returns false, because the first one filled the destinations. False
// therefore means that nothing was copied, not that an error occurred.
bool Settings::migrate_server_scoped(const QString &from, const QString &to)
{
    return run([&] { return m_options.migrate_server_scoped(from, to); });
}

int Settings::get_favoris_id(const QString &name) const
{
    return run([&] { return m_order.get_favoris_id(name); });
}

int Settings::get_last_favoris_id() const
{
    return run([&] { return m_order.get_last_favoris_id(); });
}

// Takes the id as text, while get_favoris_id and set_favoris_id use an int.
bool Settings::has_duplicate_favoris_id(const QString &id) const
{
    return run([&] { return m_order.has_duplicate_favoris_id(id); });
}

void Settings::renumber_favoris_ids()
{
    run([&] { return m_order.renumber_favoris_ids(); });
}

void Settings::set_favoris_id(const QString &name, int id)
{
    run([&] { return m_order.set_favoris_id(name, id); });
}

void Settings::refresh_favoris_group_id(const QString &group)
{
    run([&] { return m_order.refresh_favoris_group_id(group); });
}

int Settings::get_last_group_position(const QString &group) const
{
    return run([&] { return m_order.get_last_group_position(group); });
}

bool Settings::has_duplicate_group_position(const QString &group) const
{
    return run([&] { return m_order.has_duplicate_group_position(group); });
}

void Settings::patch_group_positions(const QString &group)
{
    run([&] { return m_order.patch_group_positions(group); });
}

// Group first, then name; add_favoris_to_group below takes these two in the opposite order, and
// both are QString.
void Settings::place_favoris_in_group(const QString &group, const QString &name, int position)
{
    run([&] { return m_order.place_favoris_in_group(group, name, position); });
}

void Settings::add_favoris_to_group(const QString &name, const QString &group, int position)
{
    run([&] { return m_order.add_favoris_to_group(name, group, position); });
}

// The last argument is an id, not a position in the group as in the two methods above.
void Settings::insert_favoris_id(const QString &name, const QString &group, int id)
{
    run([&] { return m_order.insert_favoris_id(name, group, id); });
}

// Not const, unlike get_favoris_group_names, so it cannot be called on a const Settings and should
// not be assumed to be a pure read.
QStringList Settings::get_favoris_list_for_group(const QString &group)
{
    return run([&] { return m_order.get_favoris_list_for_group(group); });
}

void Settings::remove_all_favoris_groups()
{
    run([&] { return m_order.remove_all_favoris_groups(); });
}

void Settings::move_favoris_to_set(const QString &name, const QString &setName)
{
    run([&] { return m_order.move_favoris_to_set(name, setName); });
}

// Finds the favourite by address and login and reports nothing back; the two variants below, by
// name and by id, return a bool.
void Settings::remove_favoris(const QString &address, const QString &login)
{
    run([&] { return m_order.remove_favoris(address, login); });
}

bool Settings::remove_favoris_by_name(const QString &name)
{
    return run([&] { return m_order.remove_favoris_by_name(name); });
}

bool Settings::remove_favoris_with_id(const QString &id)
{
    return run([&] { return m_order.remove_favoris_with_id(id); });
}

FavorisRecord Settings::get_favoris(const QString &name) const
{
    return run([&] { return m_records.get_favoris(name); });
}

QStringList Settings::get_favoris_names()
{
    return run([&] { return m_records.get_favoris_names(); });
}

QStringList Settings::get_last_favoris() const
{
    return run([&] { return m_records.get_last_favoris(); });
}

QStringList Settings::get_favoris_labels(const QString &except) const
{
    return run([&] { return m_records.get_favoris_labels(except); });
}

QString Settings::get_favoris_group(const QString &name) const
{
    return run([&] { return m_records.get_favoris_group(name); });
}

int Settings::count_favoris_in_group(const QString &group) const
{
    return run([&] { return m_records.count_favoris_in_group(group); });
}

// Returns text and not a bool, so callers have to test its content. get_favoris_auto_connect takes
// no name and is a separate query.
QString Settings::is_favoris_auto_connect(const QString &name) const
{
    return run([&] { return m_records.is_favoris_auto_connect(name); });
}

QString Settings::get_favoris_auto_connect() const
{
    return run([&] { return m_records.get_favoris_auto_connect(); });
}

QString Settings::get_favoris_qualite() const
{
    return run([&] { return m_records.get_favoris_qualite(); });
}

void Settings::add_favoris(const QString &label, const QString &address, const QString &login, const QString &url,
                           const QString &extra)
{
    run([&] { return m_records.add_favoris(label, address, login, url, extra); });
}

// The name selects the favourite and the label is a separate value. All seven arguments are
// QString, so only their order tells them apart.
void Settings::set_favoris_with_group(const QString &name, const QString &label, const QString &address,
                                      const QString &login, const QString &url, const QString &group,
                                      const QString &extra)
{
    run([&] { return m_records.set_favoris_with_group(name, label, address, login, url, group, extra); });
}

void Settings::set_favoris_with_id(int id, const QString &name, const QString &label, const QString &address,
                                   const QString &login, const QString &url, int position, const QString &extra)
{
    run([&] { return m_records.set_favoris_with_id(id, name, label, address, login, url, position, extra); });
}

bool Settings::set_plain_favoris(const QString &label, const QString &address, const QString &port,
                                 const QString &login, const QString &password, bool https, const QString &url)
{
    return run([&] { return m_records.set_plain_favoris(label, address, port, login, password, https, url); });
}

// Has no password argument, unlike set_plain_favoris, so a changed password cannot be handed over
// through this call.
void Settings::update_plain_favoris(const QString &label, const QString &address, const QString &port,
                                    const QString &login, bool https, const QString &url)
{
    run([&] { return m_records.update_plain_favoris(label, address, port, login, https, url); });
}

bool Settings::set_favoris_label(const QString &name, const QString &label)
{
    return run([&] { return m_records.set_favoris_label(name, label); });
}

QString Settings::set_favoris_endpoint(const QString &name, const QString &host, const QString &port)
{
    return run([&] { return m_records.set_favoris_endpoint(name, host, port); });
}

// Takes no wanted state, so a caller that needs a definite one has to look at
// is_favoris_auto_connect first.
void Settings::toggle_favoris_auto_connect(const QString &name)
{
    run([&] { return m_records.toggle_favoris_auto_connect(name); });
}

// Takes no favourite name: the quality is one value for the favourites, not one per favourite.
void Settings::set_favoris_qualite(const QString &quality)
{
    run([&] { return m_records.set_favoris_qualite(quality); });
}

void Settings::set_favoris_ssl_expiration_date(const QString &name, const QString &date)
{
    run([&] { return m_records.set_favoris_ssl_expiration_date(name, date); });
}

// Returns a list, where the other conversion calls below return a single text.
QStringList Settings::set_patch_favoris_encrypt_url(const QString &name)
{
    return run([&] { return m_conversion.set_patch_favoris_encrypt_url(name); });
}

QString Settings::encrypt_plain_favoris(const QString &name)
{
    return run([&] { return m_conversion.encrypt_plain_favoris(name); });
}

QString Settings::set_plain_favoris_https(const QString &name, const QStringList &fields)
{
    return run([&] { return m_conversion.set_plain_favoris_https(name, fields); });
}

QString Settings::replace_plain_favoris_url(const QString &name, const QStringList &fields, const QString &url)
{
    return run([&] { return m_conversion.replace_plain_favoris_url(name, fields, url); });
}

// Has the same signature as replace_plain_favoris_url but goes to a different conversion. Neither
// wrapper checks which kind of favourite it was given, so the caller has to choose the right one.
QString Settings::replace_favoris_url(const QString &name, const QStringList &fields, const QString &url)
{
    return run([&] { return m_conversion.replace_favoris_url(name, fields, url); });
}
