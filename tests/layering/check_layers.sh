#!/usr/bin/env bash
# Fails on an include that runs upward through the layers: each folder may include its own
# headers and those of the layers listed for it, and nothing else of the project. The sound
# engine also may not include a Qt module above Core (no widget, no GUI).
#   check_layers.sh [SOURCE_ROOT]
set -euo pipefail
cd "${1:-$(dirname "$0")/../..}"

# folder: the folders it may include from (besides itself), and the generated headers.
declare -A MAY=(
    [platform/system]=""
    [platform/controls]="platform/system"
    [platform/audio]="platform/system"
    [platform/mediabar]="platform/audio platform/controls platform/system"
    [tags]="platform/system"
    [app]="tracks playback info tags platform/mediabar platform/audio platform/controls platform/system GENERATED"
    [tracks]="app playback info tags platform/mediabar platform/audio platform/controls platform/system"
    [playback]="app tracks info tags platform/mediabar platform/audio platform/controls platform/system"
    [info]="app tracks playback tags platform/mediabar platform/audio platform/controls platform/system GENERATED"
    [launch]="platform/system GENERATED"
    [mpris]="launch app tracks playback info tags platform/mediabar platform/audio platform/controls platform/system GENERATED"
)
GENERATED="appid.h authorsettings.h"
# main.cpp is the program itself, above every layer.
ABOVE_ALL="app/main.cpp"

layer_of() { # the layer folder that holds an included path, or nothing
    local path="$1" folder
    for folder in "${!MAY[@]}"; do
        case "$path" in "$folder"/*) echo "$folder"; return ;; esac
    done
}

failures=0
for folder in "${!MAY[@]}"; do
    for file in "$folder"/*.h "$folder"/*.cpp; do
        [ -e "$file" ] || continue
        [ "$file" = "$ABOVE_ALL" ] && continue
        while IFS=: read -r line text; do
            included=$(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' <<<"$text")
            [ -n "$included" ] || continue
            target=$(layer_of "$included")
            if [ -z "$target" ]; then
                case " $GENERATED " in
                *" $included "*)
                    case " ${MAY[$folder]} " in *" GENERATED "*) continue ;; esac
                    echo "$file:$line: $folder may not include the generated $included"
                    failures=$((failures + 1))
                    ;;
                esac
                continue
            fi
            [ "$target" = "$folder" ] && continue
            case " ${MAY[$folder]} " in *" $target "*) continue ;; esac
            echo "$file:$line: $folder may not include $included (layer $target is above it)"
            failures=$((failures + 1))
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
    done
done

# The engine stands on Qt Core alone.
while IFS= read -r hit; do
    echo "$hit: the sound engine may include no Qt module above Core"
    failures=$((failures + 1))
done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(Qt(Gui|Widgets|DBus)/|Q(Widget|Gui|Application|Painter|Window|Abstract[A-Z][a-z]*Button))' \
    platform/audio/*.h platform/audio/*.cpp || true)

if [ "$failures" -gt 0 ]; then
    echo "layering: $failures upward include(s)"
    exit 1
fi
echo "layering: every include runs down the layers"
