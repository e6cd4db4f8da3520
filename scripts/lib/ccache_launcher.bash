# Sourced by the scripts that configure a build. Sets the array `launcher` to the CMake options
# that compile through ccache when it is installed (rebuilds of other checkouts and of CI reruns
# stay short), else to nothing.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
