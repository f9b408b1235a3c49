// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QImage>
#include <QRect>

// Whether the text drawn in `area` of `image` runs on to the area's right edge, as a text cut
// at its field's edge does. A text shortened with "…" ends in three dots on the baseline, so
// the upper half of its last few pixels stays empty. The background is the area's most common
// colour; `margin` is the blank the field keeps inside its right edge.
inline bool TextReachesRightEdge(const QImage& image, const QRect& area, int margin = 4)
{
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb background = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(background, -1))
            background = it.key();

    const int right = area.right() - margin;
    for (int y = area.top() + 2; y <= area.center().y(); ++y)
        for (int x = right - 5; x <= right; ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}
