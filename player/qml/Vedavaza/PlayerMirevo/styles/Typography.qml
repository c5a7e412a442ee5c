pragma Singleton
import QtQuick

// Text sizes, families and the styles built from them.
QtObject {
    readonly property int sizeTiny: 10
    readonly property int sizeSmall: 12
    readonly property int sizeNormal: 14
    readonly property int sizeMedium: 16
    readonly property int sizeLarge: 18
    readonly property int sizeXLarge: 20
    readonly property int sizeXXLarge: 24
    readonly property int sizeHuge: 32

    readonly property string familyDefault: "Helvetica, Arial, sans-serif"
    readonly property string familyMonospace: "Courier New, monospace"

    readonly property var heading1: ({ family: familyDefault, pixelSize: sizeHuge, bold: true })
    readonly property var heading2: ({ family: familyDefault, pixelSize: sizeXXLarge, bold: true })
    readonly property var heading3: ({ family: familyDefault, pixelSize: sizeXLarge, bold: true })
    readonly property var body: ({ family: familyDefault, pixelSize: sizeNormal, bold: false })
    readonly property var caption: ({ family: familyDefault, pixelSize: sizeSmall, bold: false })
    readonly property var code: ({ family: familyMonospace, pixelSize: sizeNormal, bold: false })
}
