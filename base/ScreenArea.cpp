#include "base/ScreenArea.h"

#include <algorithm>

namespace vemra {

QRect FitClientInside(const QRect& client, const QMargins& frame, const QRect& area,
                      const QSize& minimum)
{
    const QRect room = area.marginsRemoved(frame);
    const int w = std::max(std::min(client.width(), room.width()), minimum.width());
    const int h = std::max(std::min(client.height(), room.height()), minimum.height());
    // Moved right and down first, then left and up: a window larger than
    // the room keeps its top left corner (title bar and close box) on it.
    const int x = std::max(std::min(client.x(), room.x() + room.width() - w), room.x());
    const int y = std::max(std::min(client.y(), room.y() + room.height() - h), room.y());
    return QRect(x, y, w, h);
}

QRect FillClient(const QMargins& frame, const QRect& area)
{
    return area.marginsRemoved(frame);
}

} // namespace vemra
