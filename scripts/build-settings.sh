# The build settings the test command and the run command share, so that a machine that ran one reuses
# the other's compiled files (sourced, not run).
#
# A compiler cache that every clone on this machine shares: paths are hashed relative to the clone, so a
# fresh clone compiles only what changed since the last run (the fuzz build uses it too). The sloppiness
# lets it cache files whose headers a fresh clone has only just written.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 \
    CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
fi

# Each target's files compiled as one (a unity build): the Qt, standard and GoogleTest headers that
# nearly every file includes are then parsed once per target, which roughly halves the build. Precompiled
# headers, which do the same for a file-by-file build, only slow this one down.
build_flags=(-G Ninja -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 -DPRECOMPILE_HEADERS=OFF)
if [ "${WITH_SANITIZERS:-OFF}" = ON ]; then
  build_flags+=(-DWITH_SANITIZERS=ON)
else
  # The optimised code the programs ship with, without debug information, which would only slow the
  # build (the sanitizer build keeps it for its reports).
  build_flags+=(-DWITH_SANITIZERS=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -DNDEBUG")
fi
