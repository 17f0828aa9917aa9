#include "utils/FormPlacement.h"

#include "tests/utils/QtPrinters.h"

#include <gtest/gtest.h>

using kestrum::CenterFormPosition;

TEST(CenterFormPosition, CentresOnTheOwnerAndKeepsTheWindowOnScreen)
{
    const QSize screen(1920, 1080);
    const QSize workArea(1920, 1040);
    const struct {
        std::optional<QRect> owner;
        QSize form;
        QPoint expected;
    } cases[] = {
        {QRect(100, 100, 400, 300), QSize(200, 100), QPoint(200, 200)},
        // Odd differences are truncated.
        {QRect(100, 100, 401, 301), QSize(200, 100), QPoint(200, 200)},
        // Larger than its owner near the left edge: raised to 0.
        {QRect(10, 10, 100, 100), QSize(300, 300), QPoint(0, 0)},
        // Past the right or bottom edge of the screen: moved back onto it.
        {QRect(1700, 900, 200, 170), QSize(400, 300), QPoint(1520, 780)},
        // No owner: the work area's size, wherever the work area starts.
        {std::nullopt, QSize(643, 508), QPoint(638, 266)},
        {std::nullopt, QSize(2000, 1100), QPoint(-40, -30)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CenterFormPosition(c.owner, c.form, screen, workArea), c.expected);
}
