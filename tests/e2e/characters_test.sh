#!/usr/bin/env bash
# The characters as the user sees them: the real program with its generated media draws the three
# characters in their colours (not black, not one flat colour) standing on the window's bottom
# edge, the rest of the window stays see-through, and over a minute they walk (their feet move
# along the edge) without leaving it. On Direct3D 11 behind the loading screen, then on Direct3D 9
# (Direct3D 11 unavailable) without it.
#   characters_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"
MEDIA=$(dirname "$APP_EXE")/media
[ -d "$MEDIA" ] || e2e_unavailable "$MEDIA is not generated"

pixel() {
  convert "$1" -format "%[pixel:p{$2,$3}]" info:
}

# The window is the bottom 540 rows of the 1920 x 1080 screen. A figure pixel is one that does not
# show the desktop.
window_of() {
  convert "$1" -crop 1920x540+0+540 +repage -type TrueColor "PNG24:$2"
}

# The desktop's colour as "r,g,b", from a point of the screen above the window.
desktop_rgb() {
  convert "$1" -crop 1x1+960+100 +repage -format "%[fx:round(255*r)],%[fx:round(255*g)],%[fx:round(255*b)]" info:
}

# Figure statistics of a window picture against the desktop colour (r,g,b), from its colour
# histogram:
# "pixels dark colourful hues" where dark counts pixels whose brightest channel is below 48,
# colourful those whose channels spread by 40 or more, and hues the number of the six hue sectors
# that hold at least 3 % of the colourful pixels.
figure_colours() {
  convert "$1" -format %c histogram:info:- | awk -v desktop="$2" '
    {
      n = $1 + 0
      if (!match($0, /\([0-9]+,[0-9]+,[0-9]+/)) next
      split(substr($0, RSTART + 1, RLENGTH - 1), c, ",")
      if (c[1] "," c[2] "," c[3] == desktop) next
      r = c[1]; g = c[2]; b = c[3]
      max = r > g ? (r > b ? r : b) : (g > b ? g : b)
      min = r < g ? (r < b ? r : b) : (g < b ? g : b)
      total += n
      if (max < 48) dark += n
      if (max - min >= 40) {
        colourful += n
        if (max == r) h = (g - b) / (max - min)
        else if (max == g) h = 2 + (b - r) / (max - min)
        else h = 4 + (r - g) / (max - min)
        sector[int((h < 0 ? h + 6 : h)) % 6] += n
      }
    }
    END {
      for (s = 0; s < 6; ++s) if (colourful && sector[s] >= colourful * 0.03) hues++
      printf "%d %d %d %d\n", total, dark, colourful, hues
    }'
}

# White where a window picture does not show the desktop (r,g,b).
figure_mask() {
  convert "$1" -fill white +opaque "rgb($2)" -fill black -opaque "rgb($2)" "$3"
}

# "x y w h" of the figures' bounding box in a mask, or "none".
figure_box() {
  local box
  box=$(convert "$1" -format "%@" info: 2>/dev/null)
  [[ "$box" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || { echo none; return; }
  echo "${BASH_REMATCH[3]} ${BASH_REMATCH[4]} ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# The window columns where figures reach into the bottom 60 rows (the legs and feet), as 0/1 text.
feet_columns() {
  convert "$1" -crop 1920x60+0+480 +repage -colorspace gray -scale '1920x1!' -threshold 0 -depth 8 gray:- |
    od -An -v -tu1 -w1920 | tr -s ' ' '\n' | sed '/^$/d' | awk '{printf "%d", ($1 > 0)}'
}

# Columns that differ between two feet_columns strings.
columns_apart() {
  awk -v a="$1" -v b="$2" 'BEGIN {for (i = 1; i <= length(a); ++i) n += substr(a, i, 1) != substr(b, i, 1); print n + 0}'
}

# Waits (at most $2 seconds) for the characters to stand: no loading panel (its top row, which no
# character reaches, shows the desktop), and figures in the window. Leaves the picture in $1.
wait_for_characters() {
  local shot=$1 seconds=$2 start=$SECONDS desktop stats
  while :; do
    import -window root "$shot"
    desktop=$(desktop_rgb "$shot")
    if [ "$(pixel "$shot" 1169 545)" = "$(pixel "$shot" 960 100)" ]; then
      window_of "$shot" "$shot.window.png"
      stats=$(figure_colours "$shot.window.png" "$desktop")
      ((${stats%% *} > 10000)) && return 0
    fi
    ((SECONDS - start > seconds)) && return 1
    sleep 1
  done
}

# The checks of one picture: "$1" names it in the messages.
check_picture() {
  local name=$1 shot=$2 desktop total dark colourful hues x y w h top
  desktop=$(desktop_rgb "$shot")
  window_of "$shot" "$shot.window.png"
  read -r total dark colourful hues < <(figure_colours "$shot.window.png" "$desktop")
  figure_mask "$shot.window.png" "$desktop" "$shot.mask.png"
  read -r x y w h < <(figure_box "$shot.mask.png")
  e2e_expect "$name: the three characters are drawn" "$((total > 10000))" "1"
  e2e_expect "$name: not black silhouettes (dark pixels $dark of $total)" "$((dark * 5 < total))" "1"
  e2e_expect "$name: in colour (colourful pixels $colourful of $total)" "$((colourful * 3 > total))" "1"
  e2e_expect "$name: in several colours (hue sectors $hues)" "$((hues >= 3))" "1"
  # At the default camera the feet stand about 28 rows above the window's bottom edge and the
  # heads reach about 170 rows below its top: nothing is drawn above row 90.
  e2e_expect "$name: standing on the bottom edge (lowest row $((y + h - 1)))" "$((y + h - 1 >= 495 && y + h - 1 <= 539))" "1"
  top=$(convert "$shot.mask.png" -crop 1920x90+0+0 +repage -format "%[fx:round(mean*w*h)]" info:)
  e2e_expect "$name: the rest of the window stays see-through" "$top" "0"
  FEET=$(feet_columns "$shot.mask.png")
}

e2e_display 1920x1080x24 compositor

# Starts the program with the given settings and waits for its characters; 1 when they never stand.
start_and_wait() {
  local name=$1
  shift
  dir=$(e2e_workdir)
  e2e_settings "$dir/option.data" "$@"
  e2e_start "$dir"
  e2e_probe window 60000 0,540,1920,1080 >/dev/null
  if ! wait_for_characters "$dir/shot0.png" 240; then
    e2e_expect "$name: characters stand within 4 minutes" "no" "yes"
    return 1
  fi
  e2e_expect "$name: back-end" "$(grep -c "^$name : device" "$dir/kit.log")" "1"
  check_picture "$name" "$dir/shot0.png"
  [ -n "${TOVALUNA_E2E_KEEP:-}" ] && cp "$dir/shot0.png.window.png" "$TOVALUNA_E2E_KEEP/characters-${name// /-}.png"
  return 0
}

stop() {
  e2e_probe command 5 >/dev/null
  e2e_wait_exit 60
  e2e_expect "$1: exit code" "$APP_STATUS" "0"
}

# Direct3D 11, behind the loading screen, for a minute: pictures every 10 seconds.
unset WINEDLLOVERRIDES
if start_and_wait "Direct3D 11"; then
  first=$FEET
  moved=0
  for i in 1 2 3 4 5 6; do
    sleep 10
    import -window root "$dir/shot$i.png"
    check_picture "Direct3D 11 after $((10 * i)) s" "$dir/shot$i.png"
    apart=$(columns_apart "$first" "$FEET")
    ((apart > moved)) && moved=$apart
  done
  # A walk of 10 units moves a character by about 155 columns; standing and playing in place
  # move the feet by a few.
  e2e_expect "Direct3D 11: the characters walk along the edge (feet moved by up to $moved columns)" "$((moved >= 60))" "1"
fi
stop "Direct3D 11"

# Direct3D 9, without the loading screen.
export WINEDLLOVERRIDES=d3d11=d
start_and_wait "Direct3D 9" loading=0
stop "Direct3D 9"

e2e_finish
