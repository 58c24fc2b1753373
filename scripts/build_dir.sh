# Sourced by the scripts, from the project folder: sets BUILD_DIR to the build folder as
# an absolute path. QIV_BUILD_DIR names it, absolute or relative to the project folder
# ("build" when unset).
BUILD_DIR="${QIV_BUILD_DIR:-build}"
case "$BUILD_DIR" in
  /*) ;;
  *) BUILD_DIR="$PWD/$BUILD_DIR" ;;
esac
