// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/PlainName.h"

bool isNameControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

QString plainName(QString text)
{
    for (QChar& c : text) {
        if (isNameControl(c))
            c = QLatin1Char(' ');
    }
    return text;
}
