# Sourced by the screenshot scripts, on their virtual display.

window() {  # title pattern [tries] -> window id, waiting for it to appear
  local id
  for _ in $(seq "${2:-100}"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
  echo "no window '$1'" >&2
  exit 1
}

# Each scan that finds no satellite says so in a message box: answer them
# while waiting for the window named.
wait_past_boxes() {  # title pattern [tries] -> window id
  local box
  for _ in $(seq "${2:-100}"); do
    while box=$(xdotool search --onlyvisible --name '^Error$' 2>/dev/null | head -1) && [ -n "$box" ]; do
      xdotool windowfocus --sync "$box" key Return
      sleep 0.3
    done
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && break
    sleep 0.1
  done
  window "$1"
}
