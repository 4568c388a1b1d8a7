// The small widgets of the operator interface: the LED indicator, the address field and the
// dialog-unit layout.

#include "TestApplication.h"

#include "DialogTemplateLayout.h"
#include "Icons.h"
#include "Ipv4AddressEdit.h"
#include "LedButton.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace uitest {
namespace {

// Types each character into whichever child of `window` has the focus at that moment.
void TypeInto(QWidget& window, const QString& text) {
    for (const QChar c : text)
        QTest::keyClick(window.focusWidget(), c.toLatin1());
}

QColor IconCentre(ui::CLedButton& led) {
    const QImage image = led.grab().toImage();
    const int side = led.height() * 70 / 100;
    return image.pixelColor(side / 2, led.height() / 2);
}

TEST(LedButtonTest, DrawsTheStateIconAndRepaintsOnlyOnAChange) {
    testsupport::EnsureApplication();
    ui::CLedButton led(QStringLiteral("ORRIN not connected"));
    led.resize(160, 24);
    led.SetStateIcon(0, ui::RedLedIcon());
    led.SetStateIcon(1, ui::GreenLedIcon());
    EXPECT_EQ(led.State(), 0);
    const QColor red = IconCentre(led);
    EXPECT_GT(red.red(), red.green() + 60) << "state 0 is red";
    led.SetState(1);
    const QColor green = IconCentre(led);
    EXPECT_GT(green.green(), green.red() + 60) << "state 1 is green";
    led.SetState(7);
    EXPECT_EQ(led.State(), 1) << "only two states";

    // Enabled and disabled look different (embossed, greyed icon).
    const QImage enabled = led.grab().toImage();
    led.setEnabled(false);
    EXPECT_NE(led.grab().toImage(), enabled);

    // Setting the same state again schedules no paint.
    led.setEnabled(true);
    led.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&led));
    QCoreApplication::processEvents();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter;
    led.installEventFilter(&counter);
    led.SetState(1);
    led.repaint(); // one paint of our own as the reference
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    led.SetState(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 2);
}

TEST(Ipv4AddressEditTest, FieldsTakeBytesAndDotsMoveOn) {
    testsupport::EnsureApplication();
    ui::Ipv4AddressEdit edit;
    edit.resize(200, 24);
    edit.show();
    edit.Field(0)->setFocus();
    TypeInto(edit, "192.168.0.7");
    // Three digits or a dot after a filled field moved the caret on.
    EXPECT_EQ(edit.AddressText(), "192.168.0.7");
    EXPECT_EQ(edit.FilledFields(), 4);
    EXPECT_EQ(edit.Address(), 0xC0A80007u);

    edit.Clear();
    edit.Field(1)->setFocus();
    TypeInto(edit, "256");
    EXPECT_EQ(edit.Field(1)->text(), "25") << "a byte ends at 255";
    EXPECT_EQ(edit.FilledFields(), 1);
    EXPECT_FALSE(edit.Address().has_value());
    EXPECT_TRUE(edit.AddressText().isEmpty());
}

TEST(DialogTemplateLayoutTest, ControlsFollowTheFontAndTheAnchoredOnesTheWidth) {
    testsupport::EnsureApplication();
    QWidget dialog;
    auto* layout = new ui::DialogTemplateLayout(QSize(100, 50));
    dialog.setLayout(layout);
    auto* staying = new QPushButton(QStringLiteral("Stays"));
    auto* moving = new QPushButton(QStringLiteral("Moves"));
    layout->AddControl(staying, {10, 10, 40, 14});
    layout->AddControl(moving, {55, 10, 40, 14}, ui::DialogTemplateLayout::Anchor::MoveWithWidth);
    dialog.show();
    const QRect size = ui::DialogTemplateLayout::ToPixels(QRect(0, 0, 100, 50), dialog.font());
    EXPECT_EQ(dialog.minimumSizeHint(), size.size());
    QCoreApplication::processEvents();
    const QRect stay = staying->geometry();
    const QRect move = moving->geometry();
    EXPECT_EQ(stay, layout->ToPixels({10, 10, 40, 14}));

    dialog.resize(dialog.width() + 37, dialog.height() + 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(staying->geometry(), stay);
    EXPECT_EQ(moving->geometry(), move.translated(37, 0));

    // A larger font makes everything proportionally larger.
    QFont big = dialog.font();
    big.setPointSizeF(big.pointSizeF() * 2);
    const QRect scaled = ui::DialogTemplateLayout::ToPixels({10, 10, 40, 14}, big);
    EXPECT_GT(scaled.width(), stay.width() * 3 / 2);
}

} // namespace
} // namespace uitest
