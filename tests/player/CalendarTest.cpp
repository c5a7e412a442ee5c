// The calendar of recorded days: the forms its day list arrives in, the
// months it may move between, picking and keyboard moves, all through real
// mouse and key events on the scene.
#include "tests/common/TestSupport.h"
#include "tests/player/QmlScene.h"

#include <QDate>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using testsupport::QmlScene;

// Fixture with a fresh CustomCalendar as the scene's root for each test. The tests write the
// calendar's properties, send mouse and key events through the scene's widget, then read the
// outcome back from the calendar and its named child items. The pointer in calendar is borrowed
// from scene and must not outlive it.
class CalendarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here makes GoogleTest skip the test body, so the tests may use
        // calendar without a null check. The width of 280 enters the column arithmetic in
        // FrenchWeekStartsOnMonday.
        ASSERT_TRUE(scene.load("CustomCalendar { objectName: \"calendar\" }", QSize(280, 330)))
            << scene.errors().toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.widget()));
        calendar = scene.root();
    }

    QStringList days() const
    {
        // The days are the keys of the map; its values are not looked at. Expected lists must be
        // written in text order, which is date order for zero-padded ISO days.
        QStringList keys = calendar->property("recordedDays").toMap().keys();
        keys.sort();
        return keys;
    }
    QStringList months() const { return calendar->property("recordedMonths").toStringList(); }
    QString title() const { return scene.item("calendarTitle")->property("text").toString(); }
    QVariant evaluate(const QString &expression)
    {
        // The expression runs with the calendar as its scope object, so a bare availableDates
        // means the calendar's property. This allows values that C++ cannot build directly, such
        // as a JavaScript Set.
        QQmlExpression e(scene.engine().contextForObject(calendar), calendar, expression);
        return e.evaluate();
    }
    void click(const QString &name)
    {
        QQuickItem *target = scene.item(name);
        // A failed ASSERT leaves this helper but not the calling test, which is marked as failed
        // and runs on.
        ASSERT_NE(target, nullptr) << name.toStdString();
        // The day grid places its cells when it is polished.
        target->parentItem()->ensurePolished();
        QTest::mouseClick(&scene.widget(), Qt::LeftButton, {}, scene.centreOf(target));
    }
    // The null time passed with a valid date becomes midnight, so the month is given as the start
    // of its first day.
    void showMonth(int year, int month) { calendar->setProperty("currentMonth", QDateTime(QDate(year, month, 1), {})); }
    // Keys reach the day grid once the widget and the grid have the focus.
    void focusGrid()
    {
        scene.widget().activateWindow();
        scene.widget().setFocus();
        QQuickItem *grid = scene.item("calendarGrid");
        // Window activation may arrive later through the event loop, hence the wait; a key sent
        // earlier could miss the grid.
        EXPECT_TRUE(testsupport::waitUntil([&] { return grid->hasActiveFocus(); }));
    }
    // Gives a null QDate while no valid date is selected.
    QDate selected() const { return calendar->property("selectedDate").toDateTime().date(); }

    QmlScene scene;
    QQuickItem *calendar = nullptr;
};

TEST_F(CalendarTest, EveryFormOfTheRecordedDays)
{
    const QStringList both{"2024-03-02", "2024-05-10"};
    struct Row
    {
        const char *name;
        QVariant value;
        QStringList expected;
    };
    // The rows share one calendar, so each value must replace the one before it, and the last row
    // also shows that an invalid QVariant empties the list. Text that fails as JSON is split like
    // plain text, and pieces that are no dates are kept as they are: the brackets stay on, and
    // "2024-05-10]" sorts first because the digit 2 comes before "[".
    const Row rows[] = {
        {"JSON text of a list", QString(R"(["2024-03-02", "2024-05-10"])"), both},
        {"plain text, single-digit month and day", QString("2024-3-2, 2024-5-10"), both},
        {"plain text with slashes and semicolons", QString(" 2024/03/02;;2024/5/10 "), both},
        {"JSON text of one day", QString(R"("2024-03-02")"), {"2024-03-02"}},
        {"brackets that are no JSON", QString("[2024-03-02 2024-05-10]"), {"2024-05-10]", "[2024-03-02"}},
        {"list of texts", QStringList{"2024-05-10", "2024-03-02"}, both},
        {"list of dates", QVariantList{QDate(2024, 3, 2), QDate(2024, 5, 10)}, both},
        {"nothing", QVariant(), {}},
    };
    for (const Row &row : rows) {
        calendar->setProperty("availableDates", row.value);
        EXPECT_EQ(days(), row.expected) << row.name;
    }
    evaluate("availableDates = new Set([\"2024-05-10\", \"2024-3-2\"])");
    EXPECT_EQ(days(), both) << "set";
    // Three days in two months, given out of order: March must appear once and before May.
    calendar->setProperty("availableDates", QString("2024-05-10,2024-03-02,2024-03-09"));
    EXPECT_EQ(months(), (QStringList{"2024-03", "2024-05"}));
}

TEST_F(CalendarTest, MovesOnlyBetweenRecordedMonths)
{
    // Starts on a month outside the coming list, so that setting the list has to move the calendar
    // to its first recorded month.
    showMonth(2023, 11);
    calendar->setProperty("availableDates", QString(R"(["2024-03-02", "2024-05-10"])"));
    EXPECT_EQ(title(), "Mars 2024");
    EXPECT_FALSE(scene.item("calendarPreviousButton")->isEnabled());
    ASSERT_TRUE(scene.item("calendarNextButton")->isEnabled());
    scene.screenshot("calendar_march_2024");

    click("calendarNextButton");
    EXPECT_EQ(title(), "Mai 2024"); // April holds nothing and is skipped
    EXPECT_FALSE(scene.item("calendarNextButton")->isEnabled());
    click("calendarPreviousButton");
    EXPECT_EQ(title(), "Mars 2024");

    // A month shown by the home page that holds nothing: no move either way.
    showMonth(2024, 4);
    // April lies between two recorded months, yet both buttons are off, because the shown month is
    // itself not in the list.
    EXPECT_FALSE(scene.item("calendarPreviousButton")->isEnabled());
    EXPECT_FALSE(scene.item("calendarNextButton")->isEnabled());
    EXPECT_EQ(scene.item("calendarTitle")->property("color").value<QColor>(), QColor("#9e9e9e"));
}

TEST_F(CalendarTest, OnlyRecordedDaysArePickedAndKeysMoveWithinRecordedMonths)
{
    // April is left out on purpose: the key moves below that would land there must be refused.
    // Setting the list also brings March into view, which the clicks on day cells rely on.
    calendar->setProperty("availableDates", QStringList{"2024-03-02", "2024-03-30", "2024-05-10"});
    // The signal is declared in QML and has no C++ member pointer, so the spy needs the text form.
    QSignalSpy picked(calendar, SIGNAL(dateSelected(QDateTime)));
    click("calendarDay_3"); // not recorded
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_FALSE(calendar->property("selectedDate").toDateTime().isValid());
    click("calendarDay_2");
    ASSERT_EQ(picked.size(), 1);
    EXPECT_EQ(picked.first().first().toDateTime().date(), QDate(2024, 3, 2));
    EXPECT_EQ(selected(), QDate(2024, 3, 2));
    scene.screenshot("calendar_picked");
    focusGrid();

    QTest::keyClick(&scene.widget(), Qt::Key_Right);
    EXPECT_EQ(selected(), QDate(2024, 3, 3)); // a day without recordings of a recorded month
    // Up and Down move by seven days, Left and Right by one. A refused move leaves the selection
    // where it was.
    QTest::keyClick(&scene.widget(), Qt::Key_Up);
    EXPECT_EQ(selected(), QDate(2024, 3, 3)); // 25 February: February holds nothing
    QTest::keyClick(&scene.widget(), Qt::Key_Down);
    EXPECT_EQ(selected(), QDate(2024, 3, 10));
    QTest::keyClick(&scene.widget(), Qt::Key_Left);
    EXPECT_EQ(selected(), QDate(2024, 3, 9));
    EXPECT_EQ(picked.size(), 1); // moving picks nothing
    // 9 March is not in the list, yet Return emits it: the keyboard picks the selected day,
    // whereas a click on an unrecorded day is ignored.
    QTest::keyClick(&scene.widget(), Qt::Key_Return);
    ASSERT_EQ(picked.size(), 2);
    EXPECT_EQ(picked.last().first().toDateTime().date(), QDate(2024, 3, 9));

    // Down from 30 March lands in April, which holds nothing.
    click("calendarDay_30");
    focusGrid();
    QTest::keyClick(&scene.widget(), Qt::Key_Down);
    EXPECT_EQ(selected(), QDate(2024, 3, 30));
    QTest::keyClick(&scene.widget(), Qt::Key_Space);
    // Two picks from above, the click on day 30 and the Space key make four; the refused Down adds
    // none.
    EXPECT_EQ(picked.size(), 4);
}

TEST_F(CalendarTest, TheShownMonthFollowsTheKeys)
{
    // The same move as from 30 March in the test above, but now April has a recording. 6 April
    // itself has none: the month decides.
    calendar->setProperty("availableDates", QStringList{"2024-03-30", "2024-04-02"});
    click("calendarDay_30");
    focusGrid();
    QTest::keyClick(&scene.widget(), Qt::Key_Down); // 6 April
    EXPECT_EQ(selected(), QDate(2024, 4, 6));
    EXPECT_EQ(title(), "Avril 2024");
}

TEST_F(CalendarTest, FrenchWeekStartsOnMonday)
{
    calendar->setProperty("availableDates", QStringList{"2024-09-01"}); // a Sunday
    EXPECT_EQ(title(), "Septembre 2024");
    // With Monday first, a Sunday falls in the seventh column and leaves six blanks. Six blanks
    // and 30 days make 36 cells, which need six full rows of seven, so 42.
    EXPECT_EQ(calendar->property("leadingBlanks").toInt(), 6);
    EXPECT_EQ(calendar->property("cellCount").toInt(), 42);
    QQuickItem *first = scene.item("calendarDay_1");
    QQuickItem *second = scene.item("calendarDay_2");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(testsupport::waitUntil([&] { return first->x() > second->x(); })); // day 1 closes the first row, day 2 opens the next
    EXPECT_EQ(second->x(), 0);
    QStringList names;
    // A child without a text property adds an empty string, which leaves the joined text
    // unchanged.
    for (QQuickItem *child : scene.item("calendarDayNames")->childItems())
        names << child->property("text").toString();
    EXPECT_EQ(names.join(""), "LMMJVSD");
    const int column = calendar->property("columnWidth").toInt();
    // Integer division: 240 / 7 gives 34, and the remainder is dropped.
    EXPECT_EQ(column, (280 - 16 - 24) / 7);
    // Six rows of 34 make 204, and the whole height comes to 306, within the 330 of the scene.
    EXPECT_EQ(calendar->implicitHeight(), 16 + 36 + 18 + 12 + 6 * column + 5 * 4);
    scene.screenshot("calendar_september_2024");
}

TEST_F(CalendarTest, EmptyListAndDisabledCalendarTakeNothing)
{
    // Unlike a list with days, an empty one leaves the shown month alone, so June must still be
    // there.
    showMonth(2024, 6);
    calendar->setProperty("availableDates", QStringList{});
    EXPECT_EQ(title(), "Juin 2024");
    EXPECT_FALSE(scene.item("calendarPreviousButton")->isEnabled());
    EXPECT_FALSE(scene.item("calendarNextButton")->isEnabled());
    QSignalSpy picked(calendar, SIGNAL(dateSelected(QDateTime)));
    click("calendarDay_12");
    EXPECT_TRUE(picked.isEmpty());

    calendar->setProperty("availableDates", QStringList{"2024-03-02", "2024-05-10"});
    calendar->setEnabled(false);
    QQuickItem *day = scene.item("calendarDay_2");
    QTest::mouseMove(&scene.widget(), scene.centreOf(day));
    QCoreApplication::processEvents();
    // Checked once after the events are handled, since a mark that must not appear gives nothing
    // to wait for. The last check of this test shows that the same hover does colour the cell once
    // the calendar is enabled.
    EXPECT_EQ(day->property("color").value<QColor>().alpha(), 0); // no hover mark
    click("calendarDay_2");
    click("calendarNextButton");
    EXPECT_TRUE(picked.isEmpty());
    EXPECT_EQ(title(), "Mars 2024");
    scene.screenshot("calendar_disabled");

    calendar->setEnabled(true);
    // The pointer was already sent to the centre of this cell; one pixel further makes it a new
    // move.
    QTest::mouseMove(&scene.widget(), scene.centreOf(day) + QPoint(1, 1));
    EXPECT_TRUE(testsupport::waitUntil([&] { return day->property("color").value<QColor>().alpha() > 0; }));
}

} // namespace
