#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes record/Cp1254BestFit.cpp from Microsoft's published best-fit table for code page 1254,
#   https://www.unicode.org/Public/MAPPINGS/VENDORS/MICSFT/WindowsBestFit/bestfit1254.txt
# (SHA-256 3d02512087634dc493b720992b590277736ffb2d5b0b665d69b6b9727e2c361a), so the table can
# be checked against, and rebuilt from, what WideCharToMultiByte uses:
#   bestfit-table.py bestfit1254.txt > record/Cp1254BestFit.cpp && clang-format -i record/Cp1254BestFit.cpp
# The WCTABLE lists every UTF-16 unit the conversion writes as something other than the default
# character; those that are not the code page's own characters (its MBTABLE read backwards) are
# the best fits. Every unit the WCTABLE leaves out becomes the default character, '?'.
import sys


def records(lines, section):
    inside = False
    for line in lines:
        fields = line.split(';', 1)[0].split()
        if not fields:
            continue
        if fields[0] in ('CODEPAGE', 'CPINFO', 'MBTABLE', 'WCTABLE', 'ENDCODEPAGE'):
            inside = fields[0] == section
            continue
        if inside and len(fields) >= 2:
            yield int(fields[0], 16), int(fields[1], 16)


def literal(byte):
    if byte >= 0x80 or byte < 0x20:
        return '0x%02X' % byte
    c = chr(byte)
    return "'\\%s'" % c if c in "'\\" else "'%s'" % c


def main():
    with open(sys.argv[1], encoding='cp1254', errors='replace') as f:
        lines = f.read().replace('\x1a', '').splitlines()
    own = {unit: byte for byte, unit in records(lines, 'MBTABLE')}
    fits = sorted((unit, byte) for unit, byte in records(lines, 'WCTABLE') if own.get(unit) != byte)
    print('// SPDX-License-Identifier: GPL-3.0-or-later')
    print('// Written by tools/bestfit-table.py from bestfit1254.txt; rebuild it rather than edit it.')
    print('#include "record/Cp1254.h"\n')
    print('#include <algorithm>\n#include <iterator>\n')
    print('namespace {\n')
    print('struct BestFit\n{\n    char16_t unit;\n    unsigned char byte;\n};\n')
    print('// Microsoft\'s bestfit1254.txt (WCTABLE): the %d entries for units code page 1254 lacks.'
          % len(fits))
    print('constexpr BestFit kBestFit[] = {')
    print(' '.join('{0x%04X, %s},' % (unit, literal(byte)) for unit, byte in fits))
    print('};\n')
    print('static_assert(std::size(kBestFit) == %d);' % len(fits))
    print('static_assert(std::is_sorted(std::begin(kBestFit), std::end(kBestFit),\n'
          '                             [](const BestFit& a, const BestFit& b) { return a.unit < b.unit; }));\n')
    print('} // namespace\n')
    print('namespace Cp1254 {\n')
    print('int bestFit(char16_t unit)\n{\n'
          '    const auto* found =\n'
          '        std::lower_bound(std::begin(kBestFit), std::end(kBestFit), unit,\n'
          '                         [](const BestFit& entry, char16_t u) { return entry.unit < u; });\n'
          '    return found != std::end(kBestFit) && found->unit == unit ? found->byte : -1;\n}\n')
    print('} // namespace Cp1254')


main()
