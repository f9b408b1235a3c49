// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/CatalogTextValidator.h"

#include "record/Cp1254.h"
#include "record/PlainName.h"

QValidator::State CatalogTextValidator::validate(QString& input, int& /*pos*/) const
{
    // Every 16-bit unit stays one character, so the cursor stays where it was.
    input = Cp1254::decode(Cp1254::encode(plainName(input)));
    return Acceptable;
}
