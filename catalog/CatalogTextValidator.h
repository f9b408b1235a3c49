// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QValidator>

// Keeps out of a name field every character the catalog's code page cannot hold, whether typed
// or pasted, so nothing is ever stored as "?". Line breaks and other control characters become
// blanks.
class CatalogTextValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};
