// Never loaded: names every QML module the scenes use, so that deployment
// tools find them all.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Qt.labs.platform
import QtQuick.Dialogs
import QtQuick.Window

Item {}
