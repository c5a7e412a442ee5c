pragma Singleton
import QtQuick

// Spacing, radius, shadow and animation tokens.
QtObject {
    readonly property int spacingTiny: 4
    readonly property int spacingSmall: 8
    readonly property int spacingMedium: 12
    readonly property int spacingNormal: 16
    readonly property int spacingLarge: 24
    readonly property int spacingXLarge: 32
    readonly property int spacingXXLarge: 48

    readonly property int radiusNone: 0
    readonly property int radiusSmall: 4
    readonly property int radiusMedium: 8
    readonly property int radiusLarge: 12
    readonly property int radiusXLarge: 16
    readonly property int radiusRound: 999

    readonly property var shadowLight: ({ color: "#22000000", radius: 2, x: 0, y: 1 })
    readonly property var shadowNormal: ({ color: "#33000000", radius: 4, x: 0, y: 2 })
    readonly property var shadowElevated: ({ color: "#44000000", radius: 8, x: 0, y: 4 })

    readonly property int animationFast: 150
    readonly property int animationNormal: 250
    readonly property int animationSlow: 350

    readonly property string easingStandard: "OutCubic"
    readonly property string easingAccelerate: "InCubic"
    readonly property string easingDecelerate: "OutCubic"
    readonly property string easingSharp: "InOutQuad"
    readonly property string easingBounce: "OutBounce"
}
