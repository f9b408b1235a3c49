// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QValidator>

// Shows a name field as the catalog will hold it, whether typed or pasted: a character the
// catalog's code page lacks becomes what Windows writes for it (its best fit, else '?'), so the
// user sees "Dvorák" for "Dvořák" before pressing Ok, and no letter silently disappears. Line
// breaks and other control characters become blanks.
class CatalogTextValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
