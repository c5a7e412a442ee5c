#include "app/SqueezeLabel.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Counts the paint events a label receives.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The painted picture of a label: what a person sees.
QImage picture(QLabel &label)
{
    return label.grab().toImage();
}

// A plain label showing `text` at the same size, for comparison.
QImage plainPicture(const QLabel &model, const QString &text)
{
    QLabel plain;
    plain.setFont(model.font());
    plain.setAlignment(model.alignment());
    plain.setText(text);
    plain.resize(model.size());
    return plain.grab().toImage();
}

} // namespace

TEST(SqueezeLabel, PaintsTheTextUnchangedWhenItFits)
{
    SqueezeLabel label;
    label.setText("export.mp4");
    label.resize(QFontMetrics(label.font()).horizontalAdvance(label.text()) + 20, 30);
    EXPECT_EQ(picture(label), plainPicture(label, "export.mp4"));
}

TEST(SqueezeLabel, ElidesInTheMiddleAndKeepsTheFullText)
{
    const QString full = "camera-entree_20261221_101500_vers_20261221_113000.mp4";
    SqueezeLabel label;
    label.setText(full);
    const QFontMetrics metrics(label.font());
    label.resize(metrics.horizontalAdvance(full) / 2, 30);

    const QString elided = metrics.elidedText(full, Qt::ElideMiddle, label.width(), 0);
    ASSERT_NE(elided, full);
    EXPECT_TRUE(elided.startsWith(full.left(3)));
    EXPECT_TRUE(elided.endsWith(full.right(3)));
    EXPECT_EQ(picture(label), plainPicture(label, elided));
    picture(label).save(QString(VZ_BINARY_DIR) + "/squeeze-label.png");
    EXPECT_EQ(label.text(), full);

    // Wider again: the whole text is back.
    label.resize(metrics.horizontalAdvance(full) + 20, 30);
    EXPECT_EQ(picture(label), plainPicture(label, full));
}

TEST(SqueezeLabel, OnePixelTooNarrowElides)
{
    const QString full = "0123456789abcdefghij";
    SqueezeLabel label;
    label.setText(full);
    label.resize(QFontMetrics(label.font()).horizontalAdvance(full) - 1, 30);
    EXPECT_NE(picture(label), plainPicture(label, full));
    EXPECT_EQ(label.text(), full);
}

TEST(SqueezeLabel, Eliding_DoesNotScheduleMorePaints)
{
    SqueezeLabel label;
    label.setText("a very long text that cannot possibly fit in so small a label");
    label.resize(80, 30);
    PaintCounter counter;
    label.installEventFilter(&counter);
    label.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
    // Paints are posted update requests: delivering what is posted runs
    // every paint the label has asked for, none left to come by chance.
    QCoreApplication::sendPostedEvents();
    counter.paints = 0;
    label.repaint();
    const int afterFirst = counter.paints;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_GE(afterFirst, 1);
    EXPECT_EQ(counter.paints, afterFirst);
}
