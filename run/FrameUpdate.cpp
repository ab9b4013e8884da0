/*
 * Describes a picture as one plain colour plus boxes around everything unlike it, at most one box
 * for each band of rows, and lists from two such descriptions the areas to copy when one picture
 * replaces the other. The plain colour need not be the real background: a poor pick makes larger
 * boxes, not a missed pixel.
 */
#include "run/FrameUpdate.h"

#include <algorithm>
#include <array>

namespace vemra {

PictureParts DescribePicture(const QImage& presented)
{
    const QImage image = presented.depth() == 32 ? presented : presented.convertToFormat(QImage::Format_RGB32);
    PictureParts parts;
    parts.size = image.size();
    const int w = image.width();
    const int h = image.height();
    if (w <= 0 || h <= 0) {
        return parts;
    }
    const auto pixel = [&](int x, int y) { return reinterpret_cast<const QRgb*>(image.constScanLine(y))[x]; };
    const std::array<QRgb, 4> corners{pixel(0, 0), pixel(w - 1, 0), pixel(0, h - 1), pixel(w - 1, h - 1)};
    parts.plain = corners[0];
    long best = 0;
    for (const QRgb c : corners) {
        const long n = std::count(corners.begin(), corners.end(), c);
        // Strictly more, so a tie goes to the earlier corner: colours A, A, B, B pick A.
        if (n > best) {
            best = n;
            parts.plain = c;
        }
    }
    for (int y0 = 0; y0 < h; y0 += picture_band_rows) {
        const int y1 = std::min(h, y0 + picture_band_rows);
        int left = w;
        int right = -1;
        int top = -1;
        int bottom = -1;
        for (int y = y0; y < y1; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            const QRgb* end = row + w;
            const QRgb* first = std::find_if(row, end, [&](QRgb p) { return p != parts.plain; });
            if (first == end) {
                continue;
            }
            // The row's last unlike pixel (`first` ends the search).
            const QRgb* last = end - 1;
            while (*last == parts.plain) {
                --last;
            }
            left = std::min(left, int(first - row));
            right = std::max(right, int(last - row));
            if (top < 0) {
                top = y;
            }
            bottom = y;
        }
        if (top >= 0) {
            // Both corners are inclusive: unlike pixels in columns 10 to 14 make a box 5 wide.
            parts.rects.emplace_back(QPoint(left, top), QPoint(right, bottom));
        }
    }
    return parts;
}

std::optional<std::vector<QRect>> UpdateBetween(const PictureParts& from, const PictureParts& to)
{
    // Outside its boxes a picture is all plain, so once the plain colour or the size differs, the
    // boxes no longer cover the change.
    if (from.size != to.size || from.size.isEmpty() || from.plain != to.plain) {
        return std::nullopt;
    }
    // The old boxes clear what vanished and the new ones draw what came; they may overlap.
    std::vector<QRect> rects = from.rects;
    rects.insert(rects.end(), to.rects.begin(), to.rects.end());
    return rects;
}

} // namespace vemra
