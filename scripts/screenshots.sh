#!/usr/bin/env bash
# Refreshes the README's screenshots in docs/screenshots/: builds, runs the window tests that
# take them (offscreen, against the simulators) and copies one picture per window program.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/build.sh"
build="$here/build"

# program  picture the window test saves  the test that saves it
shots=(
  "rfterm     main_tab0_Common.png  TerminalWindowTest.ScreenshotsAndCyrillicFonts"
  "kev        kev.png               KevWithReader.WorkCardFromACleanCard"
  "kevplus    kevplus.png           KevPlusWithReader.PersonalisedThenMadeAWorkCard"
  "lvd_um     lvd_um_found.png      SetupWindowTest.HidReaderIsFoundAndShownWithTheExtrasAtTheirDefaults"
  "bootloader bootloader_window.png LoaderWindowLoad.FullLoadWithProgressAndTitleCounter"
)
tests=()
for s in "${shots[@]}"; do
  read -r _ picture test <<< "$s"
  rm -f "$build/artifacts/$picture"
  tests+=("$test")
done
regex="$(IFS='|'; echo "${tests[*]}")"
(cd "$build" && QT_QPA_PLATFORM=offscreen ctest -R "$regex" -j 2 --timeout 300 --output-on-failure >/dev/null)

mkdir -p "$here/docs/screenshots"
for s in "${shots[@]}"; do
  read -r program picture _ <<< "$s"
  [ -f "$build/artifacts/$picture" ] || { echo "screenshots: no $picture from the window tests" >&2; exit 1; }
  cp "$build/artifacts/$picture" "$here/docs/screenshots/$program.png"
  echo "docs/screenshots/$program.png"
done
