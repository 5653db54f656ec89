# Sourced by the build scripts: a compiler cache outside the clone, so a fresh
# clone (CI) reuses what earlier builds compiled.
export CCACHE_DIR="${CCACHE_DIR:-/var/tmp/ostrel-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
mkdir -p "$CCACHE_DIR"
ostrel_jobs() { nproc 2>/dev/null || echo 2; }
