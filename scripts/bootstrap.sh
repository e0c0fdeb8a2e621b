#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks need.
# Does nothing when all of them are present already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libxml2-dev libsqlite3-dev sqlite3 libdb5.3-dev libattr1-dev libcrypt-dev
  bubblewrap util-linux fdisk e2fsprogs dosfstools xz-utils cron tzdata psmisc nfs-kernel-server
  samba-common-bin iproute2 dnsmasq-base ntfs-3g fuse3 krb5-user acl ecryptfs-utils busybox libxml2-utils
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# The package manager's own output goes to a log beside the builds; the screen
# gets one line a step, and the log's end when a step fails.
log="$(cd "$(dirname "$0")/.." && pwd)/build/bootstrap.log"
mkdir -p "$(dirname "$log")"
: >"$log"
if [ "$(id -u)" -ne 0 ]; then
  sudo=sudo
else
  sudo=
fi
export DEBIAN_FRONTEND=noninteractive
start=$SECONDS
step() {
  local what=$1
  shift
  echo "bootstrap: $what …"
  if ! { echo "== $what: $*"; $sudo "$@"; } >>"$log" 2>&1; then
    echo "bootstrap: $what failed; the last lines of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}
step "updating the package lists" apt-get update -q
count="${#missing[@]} packages"
[ ${#missing[@]} -eq 1 ] && count="1 package"
step "installing $count (${missing[*]})" apt-get install -y -q --no-install-recommends "${missing[@]}"
echo "bootstrap: done in $((SECONDS - start)) s (log: $log)"
