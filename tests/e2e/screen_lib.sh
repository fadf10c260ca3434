# Shared by the end-to-end scripts that look at the mascot's window on screenshots and use the
# mouse on it. Source it after e2e_lib.sh's e2e_init; start the display as
# `e2e_display ${W}x${H}x24 compositor`, so that the desktop shows through the window and
# everything that is not the desktop has been drawn. Window points are window pixels: x from the
# window's left, y from its top.
#   W H                        the screen: 1280 x 720
#   WIN_TOP WIN_H              the window's rows on the screen (it fills the bottom 9/32 of the
#                              width: 1280 x 360)
#   DESKTOP                    the desktop colour as ImageMagick names it
#   RING                       the menu buttons' ring colour as "r,g,b"
#   WALK_END_PIXEL             the walk ends under window x = 50 and its mirror image (the camera at
#                              its closest)
#   shot                       the window's pixels now, into $SHOT
#   rgb X Y                    colour of a pixel of $SHOT as "r,g,b"
#   count_colour R,G,B         how many pixels of $SHOT have that colour
#   locate                     the character in $SHOT: "centre-x torso-y left right top bottom"
#   find_character SECONDS     pictures until the character is found; sets CX CY
#   character_near X [PIXELS]  whether the character's middle is near window x X; sets CX
#   await SECONDS TEST...      pictures until TEST passes on one; whether it did
#   drawn_profile PNG MIN columns|rows   per column (row) the count of drawn pixels, when >= MIN
#   pixel_is X Y R,G,B, no_menu, abs N
#   move_to X Y, glide_to FROM TO Y   the mouse at window points
#   open_menu_on_character [LOW HIGH]  a right press on the character that opens the menu (held),
#                              at window x LOW..HIGH when given; MX MY

W=1280
H=720
WIN_TOP=360
WIN_H=360
DESKTOP='rgb(128,128,128)'
RING='50,100,50'
WALK_END_PIXEL=50
SHOT=$SCRATCH/window.png

# The window's pixels now, into $SHOT.
shot() {
  import -window root "$SCRATCH/screen.png" &&
    convert "$SCRATCH/screen.png" -crop ${W}x${WIN_H}+0+$WIN_TOP +repage "$SHOT"
}

# Colour of a window pixel in $SHOT as "r,g,b".
rgb() {
  convert "$SHOT" -format "%[fx:round(255*p{$1,$2}.r)],%[fx:round(255*p{$1,$2}.g)],%[fx:round(255*p{$1,$2}.b)]" info:
}

# How many pixels of $SHOT have the colour "r,g,b".
count_colour() {
  convert "$SHOT" -alpha off -fill black +opaque "rgb($1)" -fill white -opaque "rgb($1)" \
    -format '%[fx:round(mean*w*h)]' info:
}

# For each column (or row) of the image, how many pixels differ from the desktop; printed as
# "index count" lines for the counts of at least $2.
drawn_profile() {
  local png=$1 min=$2 axis=$3 w h
  read -r w h < <(identify -format '%w %h\n' "$png")
  local geometry="${w}x1!" length=$h
  [ "$axis" = rows ] && geometry="1x${h}!" && length=$w
  convert "$png" -alpha off -fuzz 2% -fill black -opaque "$DESKTOP" -fill white +opaque black \
    -colorspace gray -scale "$geometry" -depth 16 txt:- |
    awk -F'[,:() ]+' -v axis="$axis" -v len="$length" -v min="$min" '
      NR > 1 { i = (axis == "rows") ? $2 : $1; n = int($4 / 65535 * len + 0.5); if (n >= min) print i, n }'
}

# The character in $SHOT: "centre-x torso-y left right top bottom" in window pixels, or nothing.
# It is the widest run of columns that hold a body's worth of drawn pixels (gaps up to 4 columns,
# as between the legs); thin strays elsewhere do not count.
locate() {
  local span
  span=$(drawn_profile "$SHOT" 8 columns | awk '
    BEGIN { start = -1; best = -1 }
    { if (start < 0 || $1 > last + 4) { if (start >= 0 && last - start > best) { best = last - start; bs = start; be = last }
                                        start = $1 }
      last = $1 }
    END { if (start >= 0 && last - start > best) { best = last - start; bs = start; be = last }
          if (best >= 20) print bs, be }')
  [ -n "$span" ] || return 1
  local left right top bottom
  read -r left right <<<"$span"
  convert "$SHOT" -crop $((right - left + 1))x${WIN_H}+$left+0 +repage "$SCRATCH/column.png"
  read -r top bottom < <(drawn_profile "$SCRATCH/column.png" 3 rows | awk 'NR == 1 { t = $1 } { b = $1 } END { if (NR) print t, b }')
  [ -n "$top" ] && ((bottom - top >= 100)) || return 1
  # The skirt, a little below the middle, is the widest part of the body.
  echo $(((left + right) / 2)) $((top + (bottom - top) * 55 / 100)) $left $right $top $bottom
}

# Mouse at a window point.
move_to() {
  xdotool mousemove "$1" $(($2 + WIN_TOP))
}

# Takes pictures until the character is found (at most $1 seconds); sets CX CY.
find_character() {
  local found= i
  for ((i = 0; i < $1 * 4; i++)); do
    shot && found=$(locate) && break
    sleep 0.25
  done
  [ -n "$found" ] || return 1
  read -r CX CY _ <<<"$found"
}

abs() {
  echo $(($1 < 0 ? -$1 : $1))
}

# Takes pictures until the test "$@" passes on one (at most $1 seconds, for slow frames on a
# busy machine); whether it did.
await() {
  local seconds=$1 i
  shift
  for ((i = 0; i < seconds * 5; i++)); do
    shot && "$@" && return 0
    sleep 0.2
  done
  return 1
}

pixel_is() {
  [ "$(rgb "$1" "$2")" = "$3" ]
}

no_menu() {
  [ "$(count_colour "$RING")" = 0 ]
}

# Whether the middle of the character's picture is within $2 pixels (default 20) of window x $1;
# sets CX. Its model's origin, which a drag places under the cursor, lies within a few pixels of
# that middle in most poses, but up to two units off in some activities.
character_near() {
  local found
  found=$(locate) && read -r CX _ <<<"$found" && (($(abs $((CX - $1))) <= ${2:-20}))
}

# The mouse from window x $1 to $2 along row $3, in steps, as a hand moves it.
glide_to() {
  local from=$1 to=$2 y=$3 x
  for x in $(seq "$from" $((from < to ? 60 : -60)) "$to") "$to"; do
    move_to "$x" "$y"
    sleep 0.03
  done
}

# A right press on the character that opens the menu around the press point, which it sets in MX
# MY; the button stays held. The press is at the character's middle or, with LOW HIGH, at the x of
# LOW..HIGH nearest to it, when the character is drawn there. The character may walk out from under
# the cursor between the picture and the press; then nothing opens and the press is tried again
# (up to five times). Whether it opened.
open_menu_on_character() {
  local attempt
  for attempt in 1 2 3 4 5; do
    find_character 10 || return 1
    MX=$CX
    MY=$CY
    if (($# == 2)); then
      MX=$((CX < $1 ? $1 : CX > $2 ? $2 : CX))
      if [ "rgb($(rgb "$MX" "$MY"))" = "$DESKTOP" ]; then
        sleep 0.5
        continue
      fi
    fi
    move_to "$MX" "$MY"
    xdotool mousedown 3
    # The top button's ring, left of its centre (right of it near the window's left edge).
    await 2 pixel_is $((MX < 55 ? MX + 55 : MX - 55)) $((MY - 100)) "$RING" && return 0
    xdotool mouseup 3
    sleep 0.5
  done
  return 1
}
