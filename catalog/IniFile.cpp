// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/IniFile.h"

#include <cstring>

namespace {

constexpr const char* kLineEnd = "\r\n";

bool isBlank(char c)
{
    // 0x1A is the old end-of-file mark the profile reader also skips
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a';
}

char foldAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

bool equalsNoCase(const char* a, qsizetype aLen, const QByteArray& b)
{
    if (aLen != b.size())
        return false;
    for (qsizetype i = 0; i < aLen; ++i)
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    return true;
}

// One line of the text: [begin, end) is its content without the line end; next is where the
// following line starts. A line ends at LF, CRLF or a lone CR.
struct Line
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype next = 0;
};

class Lines
{
public:
    Lines(const char* data, qsizetype size, qsizetype from = 0)
        : m_data(data), m_size(size), m_pos(from)
    {}

    bool next(Line& line)
    {
        if (m_pos >= m_size)
            return false;
        line.begin = m_pos;
        const void* lf = std::memchr(m_data + m_pos, '\n', size_t(m_size - m_pos));
        qsizetype end = lf ? static_cast<const char*>(lf) - m_data : m_size;
        // a lone CR before the LF (or the end) also ends a line, as on old Macs
        const void* cr = std::memchr(m_data + m_pos, '\r', size_t(end - m_pos));
        if (cr) {
            const qsizetype crPos = static_cast<const char*>(cr) - m_data;
            line.end = crPos;
            line.next = (crPos + 1 < m_size && m_data[crPos + 1] == '\n') ? crPos + 2 : crPos + 1;
        } else {
            line.end = end;
            line.next = lf ? end + 1 : m_size;
        }
        m_pos = line.next;
        return true;
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos;
};

void trim(const char* data, qsizetype& begin, qsizetype& end)
{
    while (begin < end && isBlank(data[begin]))
        ++begin;
    while (end > begin && isBlank(data[end - 1]))
        --end;
}

// The name of a section header line ("[name]", blanks allowed around), or false.
bool sectionName(const char* data, const Line& line, qsizetype& nameBegin, qsizetype& nameEnd)
{
    qsizetype b = line.begin;
    qsizetype e = line.end;
    trim(data, b, e);
    if (b >= e || data[b] != '[')
        return false;
    const void* close = nullptr;
    for (qsizetype i = e - 1; i > b; --i)
        if (data[i] == ']') {
            close = data + i;
            break;
        }
    if (!close)
        return false; // no "]": an ordinary line
    nameBegin = b + 1;
    nameEnd = static_cast<const char*>(close) - data;
    trim(data, nameBegin, nameEnd);
    return true;
}

bool isBlankLine(const char* data, const Line& line)
{
    qsizetype b = line.begin;
    qsizetype e = line.end;
    trim(data, b, e);
    return b == e;
}

// Where a section's lines lie: from the line after its header to the next header.
struct SectionRange
{
    qsizetype headerEnd = -1; // start of the section's first line; -1 when missing
    qsizetype end = 0;        // start of the next header, or the end of the text
};

SectionRange findSection(const QByteArray& text, const QByteArray& name)
{
    SectionRange range;
    Lines lines(text.constData(), text.size());
    Line line;
    qsizetype nb = 0;
    qsizetype ne = 0;
    while (lines.next(line)) {
        // Most lines are keys; only a line that starts with blanks and "[" can be a header.
        if (!sectionName(text.constData(), line, nb, ne))
            continue;
        if (range.headerEnd >= 0) {
            range.end = line.begin;
            return range;
        }
        if (equalsNoCase(text.constData() + nb, ne - nb, name))
            range.headerEnd = line.next;
    }
    range.end = text.size();
    return range;
}

// The key line of `key` inside [from, to), or false. eq is the position of "=", or -1.
bool findKey(const QByteArray& text, qsizetype from, qsizetype to, const QByteArray& key,
             Line& found, qsizetype& eq)
{
    Lines lines(text.constData(), to, from);
    Line line;
    const char* data = text.constData();
    while (lines.next(line)) {
        const void* e = std::memchr(data + line.begin, '=', size_t(line.end - line.begin));
        qsizetype kb = line.begin;
        qsizetype ke = e ? static_cast<const char*>(e) - data : line.end;
        trim(data, kb, ke);
        if (equalsNoCase(data + kb, ke - kb, key)) {
            found = line;
            eq = e ? static_cast<const char*>(e) - data : -1;
            return true;
        }
    }
    return false;
}

// Blanks at both ends and one pair of enclosing quotes go, as the profile reader drops them.
void unquote(const char* data, qsizetype& begin, qsizetype& end)
{
    trim(data, begin, end);
    if (end - begin >= 2 && (data[begin] == '"' || data[begin] == '\'') &&
        data[end - 1] == data[begin]) {
        ++begin;
        --end;
    }
}

bool readsAs(const char* data, qsizetype begin, qsizetype end, const QByteArray& value)
{
    unquote(data, begin, end);
    return end - begin == value.size() &&
           std::memcmp(data + begin, value.constData(), size_t(value.size())) == 0;
}

// Every control character, TAB and DEL included, is a blank: a name is one line of text to show.
// The bytes are code page 1254, whose 0x80 to 0x9F are letters (€, Ş ...), so this is the set of
// plainName() once names are encoded.
QByteArray cleanValue(QByteArray value)
{
    for (char& c : value)
        if (uchar(c) < 0x20 || c == '\x7f')
            c = ' ';
    return value;
}

// The form in the file that reads back as `value`. Quoting it whenever needed is enough: the
// reader drops only the one enclosing pair, and what lies between them is kept as it is.
QByteArray writtenForm(const QByteArray& value)
{
    if (readsAs(value.constData(), 0, value.size(), value))
        return value;
    return '"' + value + '"';
}

} // namespace

QList<QByteArray> IniFile::readStrings(const QByteArray& section, const QList<QByteArray>& keys,
                                       qsizetype maxLength) const
{
    QList<QByteArray> values(keys.size());
    const SectionRange range = findSection(m_content, section);
    if (range.headerEnd < 0)
        return values;
    const char* data = m_content.constData();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        Line line;
        qsizetype eq = -1;
        if (!findKey(m_content, range.headerEnd, range.end, keys[i], line, eq) || eq < 0)
            continue; // a key without "=" has no value
        qsizetype b = eq + 1;
        qsizetype e = line.end;
        // the value is a C string to the profile reader: it ends at a NUL
        if (const void* nul = std::memchr(data + b, '\0', size_t(e - b)))
            e = static_cast<const char*>(nul) - data;
        unquote(data, b, e);
        values[i] = QByteArray(data + b, qMin<qsizetype>(e - b, maxLength));
    }
    return values;
}

void IniFile::writeStrings(const QByteArray& section, const Entries& entries)
{
    SectionRange range = findSection(m_content, section);
    if (range.headerEnd < 0) {
        if (!m_content.isEmpty() && !m_content.endsWith('\n') && !m_content.endsWith('\r'))
            m_content += kLineEnd;
        m_content += '[' + section + ']' + kLineEnd;
        range.headerEnd = range.end = m_content.size();
    } else if (range.headerEnd == m_content.size() && !m_content.endsWith('\n') &&
               !m_content.endsWith('\r')) {
        m_content += kLineEnd; // the header is the last line and has no line end
        range.headerEnd = range.end = m_content.size();
    }

    // Work on the section alone, so a large catalog is copied once, not once per key.
    QByteArray body = m_content.mid(range.headerEnd, range.end - range.headerEnd);
    for (const auto& [key, rawValue] : entries) {
        const QByteArray clean = cleanValue(rawValue);
        const QByteArray value = writtenForm(clean);
        Line line;
        qsizetype eq = -1;
        if (findKey(body, 0, body.size(), key, line, eq)) {
            // An unchanged name keeps its line as another program wrote it, quotes and all.
            if (eq >= 0 && readsAs(body.constData(), eq + 1, line.end, clean))
                continue;
            // keep the key as the file spells it; replace what follows the "="
            const qsizetype from = eq >= 0 ? eq + 1 : line.end;
            body.replace(from, line.end - from, eq >= 0 ? value : '=' + value);
            continue;
        }
        // after the section's last line that is not blank, so separating blank lines stay put
        qsizetype at = 0;
        Lines lines(body.constData(), body.size());
        Line l;
        bool lastHasEnd = true;
        while (lines.next(l))
            if (!isBlankLine(body.constData(), l)) {
                at = l.next;
                lastHasEnd = l.next > l.end;
            }
        QByteArray insert = key + '=' + value + kLineEnd;
        if (!lastHasEnd)
            insert.prepend(kLineEnd);
        body.insert(at, insert);
    }
    m_content.replace(range.headerEnd, range.end - range.headerEnd, body);
}
