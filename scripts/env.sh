# Sourced by the build scripts from the project root: a compiler cache outside
# the clone, shared by every clone (CI builds a fresh clone in another folder),
# so paths are taken relative to the root and the build folder is not hashed.
export CCACHE_DIR="${CCACHE_DIR:-/var/tmp/ostrel-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
# Sources compiled with a precompiled header are only cached with these
# (ccache refuses them otherwise); the header comes in by -include, so the
# cache still sees every change to it.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
mkdir -p "$CCACHE_DIR"
# Parallel build and test jobs: OSTREL_JOBS when set (a shared machine), else every core.
ostrel_jobs() { echo "${OSTREL_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }
