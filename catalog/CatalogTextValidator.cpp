// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/CatalogTextValidator.h"

#include "record/Cp1254.h"
#include "record/PlainName.h"

QValidator::State CatalogTextValidator::validate(QString& input, int& pos) const
{
    QString kept;
    kept.reserve(input.size());
    int newPos = pos;
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input[i];
        // Control characters (ESC, BS, TAB, DEL ...) and line breaks are blanks, as the catalog
        // writes them.
        if (isNameControl(c)) {
            kept += QLatin1Char(' ');
        } else if (Cp1254::canEncode(c)) {
            kept += c;
        } else if (i < pos) {
            --newPos;
        }
    }
    input = kept;
    pos = newPos;
    return Acceptable;
}
