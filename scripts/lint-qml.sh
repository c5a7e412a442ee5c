#!/usr/bin/env bash
# Runs qmllint on the player's QML module. Non-zero exit on any warning.
# The Qt 6.4 type files of Debian lack the value type of Image.sourceSize
# and the instance model of ComboBox.delegateModel: those two lookups
# ("type" category) are reported as information only. The program's objects
# reach the scenes as context properties, which the linter cannot see: its
# "unqualified" category is information too.
set -euo pipefail
cd "$(dirname "$0")/../player/qml/Vedavaza"
QML_DIR=$(/usr/lib/qt6/bin/qtpaths6 --query QT_INSTALL_QML 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/qml)
mapfile -t files < <(find PlayerMirevo -name '*.qml' ! -path '*/fake_qml/*' | sort)
/usr/lib/qt6/bin/qmllint -I "$QML_DIR" -I . --type info --unqualified info "${files[@]}"
