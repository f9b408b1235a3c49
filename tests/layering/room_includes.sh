#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Every room includes only its own headers and those of the rooms below it. The repository root
# is the one include directory, so any header could be reached by its path; this keeps the
# arrows pointing down. Usage: room_includes.sh <source root>
cd "$1" || exit 2

# room: the rooms it may include from, itself first
rooms='
record: record
shared: shared record
catalog: catalog shared record
player: player catalog shared record
devices: devices player record
display: display shared record
names: names record
mpris: mpris
desktop: desktop record
window: window desktop display player catalog shared record names mpris
app: app window desktop devices player record
'

wrong=$(echo "$rooms" | while IFS=: read -r room allowed; do
    [ -n "$room" ] || continue
    [ -d "$room" ] || { echo "$room: no such room"; continue; }
    grep -Ho '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*"' "$room"/*.cpp "$room"/*.h |
        while IFS= read -r hit; do
            header=${hit#*\"}
            header=${header%\"}
            case $header in
            Zeltrix*.h) ;; # generated in the build folder
            */*)
                case " $allowed " in
                *" ${header%%/*} "*) ;;
                *) echo "${hit%%:*}: $room may not include \"$header\"" ;;
                esac
                ;;
            *) echo "${hit%%:*}: \"$header\" does not say its room" ;;
            esac
        done
done)

if [ -n "$wrong" ]; then
    echo "$wrong"
    exit 1
fi
echo "every room includes only from itself and the rooms below it"
