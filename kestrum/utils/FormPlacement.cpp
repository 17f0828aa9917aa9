/*
 * Centres by plain arithmetic first, then pulls the result back inside the screen, whose top-left
 * corner is taken as 0, 0.
 */
#include "utils/FormPlacement.h"

#include <algorithm>

namespace kestrum {

QPoint CenterFormPosition(const std::optional<QRect>& Owner, QSize FormSize, QSize ScreenSize, QSize WorkAreaSize)
{
    if (!Owner)
        return QPoint((WorkAreaSize.width() - FormSize.width()) / 2, (WorkAreaSize.height() - FormSize.height()) / 2);
    int left = std::max(0, Owner->left() + (Owner->width() - FormSize.width()) / 2);
    int top = std::max(0, Owner->top() + (Owner->height() - FormSize.height()) / 2);
    // Owner at 600 with height 300, form 400, screen 800: centring gives 550, which would end at
    // 950, so top becomes 400.
    if (top + FormSize.height() > ScreenSize.height())
        top = ScreenSize.height() - FormSize.height();
    if (left + FormSize.width() > ScreenSize.width())
        left = ScreenSize.width() - FormSize.width();
    return QPoint(left, top);
}

}  // namespace kestrum
