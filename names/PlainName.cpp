// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/PlainName.h"

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString plainName(QString text)
{
    for (QChar& c : text) {
        if (isControl(c.unicode()))
            c = QLatin1Char(' ');
    }
    return text;
}
