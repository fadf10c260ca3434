#!/usr/bin/env bash
# Start-up with the models: the loading screen (white panel, mint bar, Japanese caption) shows
# while the models load and then gives way to the characters; a model file that is missing is
# reported by the model system's log and the program goes on (a background read that fails gives
# no box; a character that cannot be drawn shows its failure text); an action frequency of 3 gives
# its box and the program ends.
#   loading_test.sh <windows-build-folder>
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
e2e_init "$1"

MEDIA=$(dirname "$APP_EXE")/media

pixel() {
  convert "$1" -format "%[pixel:p{$2,$3}]" info:
}

# Takes pictures into $1 until pixel ($2, $3) is (or, with "not", is no longer) $4, for at most
# $5 seconds. Under a busy software rasteriser a frame can take a long time.
shoot_until() {
  local file=$1 x=$2 y=$3 want=$4 seconds=$5 negate=${6:-} got start=$SECONDS
  while :; do
    import -window root "$file"
    got=$(pixel "$file" "$x" "$y")
    if [ -z "$negate" ]; then [ "$got" = "$want" ] && return 0; else [ "$got" != "$want" ] && return 0; fi
    ((SECONDS - start > seconds)) && return 1
    sleep 0.2
  done
}

# Pixels of one colour in a rectangle x,y,w,h of a picture.
count_colour() {
  convert "$1" -crop "$2" +repage -fill black +opaque "$3" -fill white -opaque "$3" \
    -format "%[fx:round(mean*w*h)]" info:
}

# Takes pictures into $1 until more than $3 pixels of the rectangle $2 are white (a failure text),
# for about a minute; prints the last count.
white_text() {
  local text=0 i
  for ((i = 0; i < 200 && text <= $3; i++)); do
    import -window root "$1"
    text=$(count_colour "$1" "$2" "srgb(255,255,255)")
    ((text > $3)) || sleep 0.3
  done
  echo "$text"
}

e2e_display 1920x1080x24 compositor

# The loading screen without the media: no images, so the panel shows only its rectangles and
# its caption. The panel is 420 x 300 at the top of the window, centred (left 750); the window
# starts at row 540 of the screen. The models' files are missing, so the loads fail at once, and
# the bar still fills at 2 pixels a pass: 210 passes, about 3.5 seconds at 60 frames a second.
dir=$(e2e_workdir)
e2e_settings "$dir/option.data"
e2e_start "$dir" nomedia
e2e_probe window 60000 0,540,1920,1080 >/dev/null
shoot_until "$dir/loading.png" 751 800 "srgb(72,206,180)" 120
desktop=$(pixel "$dir/loading.png" 960 100)
e2e_expect "panel is white" "$(pixel "$dir/loading.png" 752 545)" "srgb(255,255,255)"
e2e_expect "panel's corner is white" "$(pixel "$dir/loading.png" 1169 839)" "srgb(255,255,255)"
e2e_expect "bar frame is mint" "$(pixel "$dir/loading.png" 1168 790)" "srgb(72,206,180)"
e2e_expect "bar background is white" "$(pixel "$dir/loading.png" 1168 800)" "srgb(255,255,255)"
e2e_expect "bar fill is mint" "$(pixel "$dir/loading.png" 751 800)" "srgb(72,206,180)"
e2e_expect "outside the panel is transparent" "$(pixel "$dir/loading.png" 1180 600)" "$desktop"
caption=$(count_colour "$dir/loading.png" 420x18+750+812 "srgb(72,206,180)")
e2e_expect "caption is drawn in mint" "$([ "$caption" -gt 150 ] && echo yes)" "yes"
[ -n "${TOVALUNA_E2E_KEEP:-}" ] && convert "$dir/loading.png" -crop 440x320+740+530 +repage "$TOVALUNA_E2E_KEEP/loading-panel.png"
# ... and gives way once everything is loaded.
shoot_until "$dir/after.png" 1169 839 "srgb(255,255,255)" 300 not
e2e_expect "panel gone after loading" "$(pixel "$dir/after.png" 1169 839)" "$desktop"
# No model at all: the model system says so in its log, and no box stops the program.
e2e_expect "missing models are logged" "$(grep -c 'Model File Open Error' "$dir/kit.log")" "6"
e2e_expect "no box for models that failed to read" "$(e2e_get box "$(e2e_probe nobox 1000)")" "0"
e2e_probe command 5 >/dev/null
e2e_wait_exit 30
e2e_expect "exit code" "$APP_STATUS" "0"

# With the media: the loading screen shows while the models load, and every model is read.
if [ -d "$MEDIA" ]; then
  dir=$(e2e_workdir)
  e2e_settings "$dir/option.data"
  e2e_start "$dir"
  e2e_probe window 60000 0,540,1920,1080 >/dev/null
  shoot_until "$dir/loading.png" 1168 790 "srgb(72,206,180)" 120
  [ -n "${TOVALUNA_E2E_KEEP:-}" ] && convert "$dir/loading.png" -crop 440x320+740+530 +repage "$TOVALUNA_E2E_KEEP/loading-media.png"
  e2e_expect "media: bar frame is mint" "$(pixel "$dir/loading.png" 1168 790)" "srgb(72,206,180)"
  # The panel gives way to the characters, who stand on the window's bottom edge. The panel's
  # top row is looked at: the characters, up to about two thirds of the window tall, may walk
  # through its bottom corner.
  shoot_until "$dir/after.png" 1169 545 "srgb(255,255,255)" 300 not
  sleep 1
  import -window root "$dir/after.png"
  desktop=$(pixel "$dir/after.png" 960 100)
  e2e_expect "media: panel gone after loading" "$(pixel "$dir/after.png" 1169 545)" "$desktop"
  figures=$(count_colour "$dir/after.png" 1920x140+0+940 "$desktop")
  e2e_expect "media: characters drawn at the bottom" "$((1920 * 140 - figures > 3000))" "1"
  e2e_probe command 5 >/dev/null
  e2e_wait_exit 60
  e2e_expect "media: exit code" "$APP_STATUS" "0"
  e2e_expect "media: every model read" "$(grep -c 'Model File Open Error' "$dir/kit.log")" "0"
fi

# Two models missing beside the others: their reads fail in the background, no box. The third
# character's model cannot be drawn: its failure text shows at (50, 440) of the window in white,
# every frame, while the others are drawn.
if [ -d "$MEDIA" ]; then
  dir=$(e2e_workdir)
  e2e_settings "$dir/option.data" loading=0
  mkdir "$dir/media"
  cp -r "$MEDIA"/. "$dir/media/"
  rm "$dir/media/item2/book.mv1" "$dir/media/model3/kv3g.mv1"
  e2e_start "$dir" nomedia
  e2e_probe window 60000 0,540,1920,1080 >/dev/null
  e2e_expect "missing book: no box" "$(e2e_get box "$(e2e_probe nobox 3000)")" "0"
  e2e_expect "missing book: logged" "$(grep -c 'Model File Open Error.*book.mv1' "$dir/kit.log")" "1"
  e2e_expect "missing character: logged" "$(grep -c 'Model File Open Error.*kv3g.mv1' "$dir/kit.log")" "1"
  text=$(white_text "$dir/text.png" 240x20+50+980 150)
  e2e_expect "missing character: failure text drawn in white" "$((text > 150))" "1"
  desktop=$(pixel "$dir/text.png" 960 100)
  figures=$(count_colour "$dir/text.png" 1920x140+0+940 "$desktop")
  e2e_expect "missing character: the others are drawn" "$((1920 * 140 - figures - text > 3000))" "1"
  [ -n "${TOVALUNA_E2E_KEEP:-}" ] && convert "$dir/text.png" -crop 1920x540+0+540 +repage "$TOVALUNA_E2E_KEEP/missing-character.png"
  e2e_probe command 5 >/dev/null
  e2e_wait_exit 30
  e2e_expect "missing book: exit code" "$APP_STATUS" "0"
fi

# An action frequency of 3: its box, then the program ends at its first frame.
dir=$(e2e_workdir)
e2e_settings "$dir/option.data" frequency=3 loading=0
e2e_start "$dir" nomedia
box=$(e2e_probe box 60000 close)
e2e_expect "frequency 3: caption" "$(e2e_get caption "$box")" "エラー"
e2e_expect "frequency 3: text" "$(e2e_get text "$box")" "行動頻度設定の数値が間違っています。"
e2e_wait_exit 30
e2e_expect "frequency 3: ends by itself" "$APP_STATUS" "0"

# On a 1280-wide monitor the window is only 360 rows high (screen rows 360 to 719): the failure
# texts of the second character and its book, the only models to draw, rise into it and end 4
# rows above its bottom edge (below 440 they would not show at all).
if [ -d "$MEDIA" ]; then
  e2e_end_display
  e2e_display 1280x720x24 compositor
  dir=$(e2e_workdir)
  e2e_settings "$dir/option.data" loading=0 show0=0 show2=0
  mkdir "$dir/media"
  cp -r "$MEDIA"/. "$dir/media/"
  rm "$dir/media/model2/kv2g.mv1" "$dir/media/item2/book.mv1"
  e2e_start "$dir" nomedia
  e2e_probe window 60000 0,360,1280,720 >/dev/null
  text=$(white_text "$dir/small.png" 400x40+0+676 100)
  e2e_expect "small monitor: failure text inside the window" "$((text > 100))" "1"
  # All of it in the rows just above the edge: window rows 330 to 355.
  e2e_expect "small monitor: the text just above the bottom edge" \
    "$(count_colour "$dir/small.png" 400x26+0+690 "srgb(255,255,255)")" "$text"
  e2e_probe command 5 >/dev/null
  e2e_wait_exit 30
  e2e_expect "small monitor: exit code" "$APP_STATUS" "0"
fi

e2e_finish
