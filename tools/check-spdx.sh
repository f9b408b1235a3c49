#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file names its licence in an SPDX line near its top, as the REUSE convention asks:
#   check-spdx.sh SOURCE_DIR          lists the files without one and fails if there are any
#   check-spdx.sh SOURCE_DIR --add    adds the line where it is missing
set -euo pipefail
root=$(cd "${1:?the source folder}" && pwd)
add=${2:-}
line='SPDX-License-Identifier: GPL-3.0-or-later'
missing=0
while IFS= read -r -d '' file; do
    head -n 3 "$file" | grep -q "$line" && continue
    if [ "$add" != --add ]; then
        echo "no SPDX line: ${file#"$root"/}"
        missing=$((missing + 1))
        continue
    fi
    case $file in
    *.cpp | *.h | *.c | *.h.in) comment="// $line" ;;
    *.1.in) comment=".\\\" $line" ;;
    *) comment="# $line" ;;
    esac
    if head -n 1 "$file" | grep -q '^#!'; then
        { head -n 1 "$file"; echo "$comment"; tail -n +2 "$file"; } >"$file.spdx"
    else
        { echo "$comment"; cat "$file"; } >"$file.spdx"
    fi
    chmod --reference="$file" "$file.spdx"
    mv "$file.spdx" "$file"
done < <(find "$root" \( -path "$root/build*" -o -path "$root/obj-*" -o -path "$root/.git" \) -prune -o -type f \
    \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.sh' -o -name '*.py' \
    -o -name CMakeLists.txt -o -name '*.h.in' -o -name '*.1.in' -o -path "$root/.ci/run" \) \
    -print0)
[ "$missing" -eq 0 ] || { echo "$missing files without an SPDX line"; exit 1; }
