// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// An INI text read and changed the way the Windows profile functions do it, so catalogs move
// between the two systems unchanged. We keep our own because no library follows those rules
// (quote stripping, first-match lookups, in-place edits that keep every other byte).
//
// The text is held as the file's bytes. Edits touch only the lines they change: other sections,
// unknown keys, comments, blank lines and each line's own line end stay byte for byte.
class IniFile
{
public:
    static constexpr int MaxValueLength = 2047; // what the profile reader returns at most

    IniFile() = default;
    explicit IniFile(QByteArray content) : m_content(std::move(content)) {}

    const QByteArray& content() const { return m_content; }

    // The value of `key` in `section` (names matched without regard to ASCII case; the first
    // match counts), with blanks at both ends and one pair of enclosing quotes dropped, cut at
    // MaxValueLength. `fallback` when the section or the key is missing.
    QByteArray readString(const QByteArray& section, const QByteArray& key,
                          const QByteArray& fallback = {}) const
    {
        const QByteArray value = readStrings(section, {key}).value(0);
        return value.isNull() ? fallback : value;
    }
    // Several keys of one section in one pass over the text; a missing key gives a null array.
    // Values are cut at maxLength bytes.
    QList<QByteArray> readStrings(const QByteArray& section, const QList<QByteArray>& keys,
                                  qsizetype maxLength = MaxValueLength) const;

    // Sets the keys of one section in one pass: existing keys are replaced in place, missing keys
    // go to the end of the section, a missing section to the end of the text. A line that
    // already reads as its new value is left as it is. Control characters in a value (line
    // breaks, TAB, ESC, DEL ...) are written as blanks, so a value can never start a new key or
    // section; a value that the reading rule would change (blanks or quotes at its ends) is
    // written inside double quotes, so it reads back the same.
    using Entries = QList<QPair<QByteArray, QByteArray>>;
    void writeStrings(const QByteArray& section, const Entries& entries);
    void writeString(const QByteArray& section, const QByteArray& key, const QByteArray& value)
    {
        writeStrings(section, {{key, value}});
    }

private:
    QByteArray m_content;
};
