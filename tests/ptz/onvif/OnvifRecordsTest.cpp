/*
 * Checks the record that holds a camera's PTZ ranges, positions, tokens and presets. Ranges and
 * positions go in as text through setters and come out as floats through getters. A table of
 * member pointers lets one loop put the same range checks to the pan, tilt and zoom axes of the
 * continuous, relative and absolute moves. The last test covers list order and who owns a preset.
 */
#include "ptz/onvif/Onvif_ptz.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

using RangeSetter = void (Onvif_ptz::*)(const QString &);
using Getter = float (Onvif_ptz::*)() const;

// One setter and its two getters as member pointers, so they need an object to be called:
// (ptz.*axis.min)(). The name goes into the failure message, as the loops would otherwise not tell
// which axis failed.
struct RangeAxis
{
    const char *name;
    RangeSetter set;
    Getter min;
    Getter max;
};

// Both getters have the same type, so swapping min and max in a row still compiles and shows up
// just as failing tests.
const RangeAxis kAxes[] = {
    {"continuous pan", &Onvif_ptz::setContinuousPanRange, &Onvif_ptz::continuousPanMin, &Onvif_ptz::continuousPanMax},
    {"continuous tilt", &Onvif_ptz::setContinuousTiltRange, &Onvif_ptz::continuousTiltMin, &Onvif_ptz::continuousTiltMax},
    {"continuous zoom", &Onvif_ptz::setContinuousZoomRange, &Onvif_ptz::continuousZoomMin, &Onvif_ptz::continuousZoomMax},
    {"relative pan", &Onvif_ptz::setRelativePanRange, &Onvif_ptz::relativePanMin, &Onvif_ptz::relativePanMax},
    {"relative tilt", &Onvif_ptz::setRelativeTiltRange, &Onvif_ptz::relativeTiltMin, &Onvif_ptz::relativeTiltMax},
    {"relative zoom", &Onvif_ptz::setRelativeZoomRange, &Onvif_ptz::relativeZoomMin, &Onvif_ptz::relativeZoomMax},
    {"absolute pan", &Onvif_ptz::setAbsolutePanRange, &Onvif_ptz::absolutePanMin, &Onvif_ptz::absolutePanMax},
    {"absolute tilt", &Onvif_ptz::setAbsoluteTiltRange, &Onvif_ptz::absoluteTiltMin, &Onvif_ptz::absoluteTiltMax},
    {"absolute zoom", &Onvif_ptz::setAbsoluteZoomRange, &Onvif_ptz::absoluteZoomMin, &Onvif_ptz::absoluteZoomMax},
};

TEST(OnvifPtzRecord, NewRecordHasUnitRangesAndNoMarks)
{
    const Onvif_ptz ptz;
    for (const RangeAxis &axis : kAxes) {
        EXPECT_EQ((ptz.*axis.min)(), -1.0f) << axis.name;
        EXPECT_EQ((ptz.*axis.max)(), 1.0f) << axis.name;
    }
    EXPECT_FALSE(ptz.continuousSupported() || ptz.relativeSupported() || ptz.absoluteSupported());
    EXPECT_FALSE(ptz.stopMovePending() || ptz.zoomMovePending() || ptz.zoomLimitMovePending());
    EXPECT_TRUE(ptz.profileTokens().isEmpty() && ptz.nodeTokens().isEmpty() && ptz.presets().isEmpty());
}

struct RangeCase
{
    const char *name;
    const char *text;
    float min;
    float max;
};

TEST(OnvifPtzRecord, RangeTextsSetEveryAxis)
{
    // A missing or unreadable part reads as 0 while a text without a semicolon leaves the range
    // alone: "-1;" gives -1 to 0, but "0.7" keeps -1 to 1.
    const RangeCase cases[] = {
        {"two bounds", "-0.5;0.5", -0.5f, 0.5f},
        {"missing maximum", "-1;", -1.0f, 0.0f},
        {"no separator changes nothing", "0.7", -1.0f, 1.0f},
        {"empty text changes nothing", "", -1.0f, 1.0f},
        {"not numbers", "a;b", 0.0f, 0.0f},
        {"exponent", "-1.8E+02;1.8E+02", -180.0f, 180.0f},
        {"extra parts ignored", "-2;3;9", -2.0f, 3.0f},
        {"decimal comma is not a number", "-0,5;0,5", 0.0f, 0.0f},
    };
    for (const RangeCase &c : cases) {
        for (const RangeAxis &axis : kAxes) {
            // A fresh record for each pair, since the "changes nothing" cases expect the starting
            // range of -1 to 1.
            Onvif_ptz ptz;
            (ptz.*axis.set)(QString::fromUtf8(c.text));
            EXPECT_EQ((ptz.*axis.min)(), c.min) << c.name << " / " << axis.name;
            EXPECT_EQ((ptz.*axis.max)(), c.max) << c.name << " / " << axis.name;
        }
    }
}

TEST(OnvifPtzRecord, PositionsReadAsCLocaleFloats)
{
    Onvif_ptz ptz;
    ptz.setPanPosition(QStringLiteral("0.25"));
    ptz.setTiltPosition(QStringLiteral("-0.982444"));
    ptz.setZoomPosition(QStringLiteral("abc"));
    EXPECT_FLOAT_EQ(ptz.panPosition(), 0.25f);
    EXPECT_FLOAT_EQ(ptz.tiltPosition(), -0.982444f);
    EXPECT_EQ(ptz.zoomPosition(), 0.0f);
}

TEST(OnvifPtzRecord, AppendersKeepOrderAndRepeatsAndOwnPresets)
{
    // Declared outside the block to outlive the record; a QPointer turns null by itself when its
    // object is destroyed.
    QPointer<Onvif_preset_token> kept;
    {
        Onvif_ptz ptz;
        ptz.addProfileToken(QStringLiteral("p1"));
        ptz.addProfileToken(QStringLiteral("p1"));
        ptz.addNodeToken(QStringLiteral("n1"));
        auto *preset = new Onvif_preset_token(QStringLiteral("7"), QStringLiteral("Parking"));
        kept = preset;
        ptz.addPreset(preset);
        EXPECT_EQ(ptz.profileTokens(), QStringList({QStringLiteral("p1"), QStringLiteral("p1")}));
        EXPECT_EQ(ptz.nodeTokens(), QStringList{QStringLiteral("n1")});
        // Stops the test here on a wrong size, because first() on an empty list is undefined.
        ASSERT_EQ(ptz.presets().size(), 1);
        EXPECT_EQ(ptz.presets().first()->token(), QStringLiteral("7"));
        EXPECT_EQ(ptz.presets().first()->name(), QStringLiteral("Parking"));
        // Proves the preset is still alive inside the block, so the null seen afterwards comes
        // from the record's destruction.
        ASSERT_FALSE(kept.isNull());
    }
    EXPECT_TRUE(kept.isNull()) << "the record destroys its presets";
}

} // namespace
