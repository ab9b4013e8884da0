// The part of the screen a frame changes.
//
// The server copies a presented picture to the window at the frame's
// blank and only then sends the frame's completion: a whole 1280 x 1024
// picture takes it a fifth of a millisecond and more, which every marker of
// the frame waits for. A picture of the run surface is one plain colour
// but for a few shapes (the cross, the circle, the digits, a hint), so the
// frames that start a phase are copied only where they differ from the
// picture shown before them.
//
// What differs is found without keeping the pictures: each picture is
// described once, when it is made, by the bands of rows in which it is
// unlike its plain colour. Where two pictures have the same plain colour,
// every pixel outside both descriptions is that colour in both, so the two
// descriptions together cover every pixel that differs.
#pragma once

#include <QImage>
#include <QRect>

#include <optional>
#include <vector>

namespace vemra {

struct PictureParts {
    QSize size;
    QRgb plain = 0;
    // Each a band of rows, from the first to the last pixel unlike the
    // plain colour in any of its rows; none where the picture is plain.
    std::vector<QRect> rects;
};

// Rows per band: fewer rows follow a round shape more closely, more give
// the server fewer rectangles.
constexpr int picture_band_rows = 16;

// The parts of `image` (32 bits a pixel, as presented) unlike its plain
// colour, the colour most of its four corners have.
PictureParts DescribePicture(const QImage& image);

// The rectangles that cover every pixel in which the picture `to` differs
// from `from`, shown before it; nothing when that cannot be told from the
// descriptions (other sizes or plain colours), and then the whole picture
// is copied.
std::optional<std::vector<QRect>> UpdateBetween(const PictureParts& from, const PictureParts& to);

} // namespace vemra
