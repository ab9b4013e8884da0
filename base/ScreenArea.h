// Where a framed window goes on a screen: pure geometry, in device pixels.
#pragma once

#include <QMargins>
#include <QRect>

namespace vemra {

// The client rectangle nearest to `client` whose outer frame (the client
// plus `frame`) lies inside `area`: made no larger than the area leaves
// (nor smaller than `minimum`, where the area cannot hold even that), then
// moved in where it sticks out. A frame already inside stays as it is.
QRect FitClientInside(const QRect& client, const QMargins& frame, const QRect& area,
                      const QSize& minimum = QSize(0, 0));

// The client rectangle of a window whose frame covers `area` exactly.
QRect FillClient(const QMargins& frame, const QRect& area);

} // namespace vemra
