#!/usr/bin/env bash
# Plays the show on this machine's display.
set -u
build=${1:-build}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "intro: no display to show on (DISPLAY is not set); 'make capture' plays the show headless into out/"
  exit 1
fi
exec "$build/intro"
