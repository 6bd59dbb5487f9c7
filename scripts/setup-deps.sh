#!/usr/bin/env bash
# Installs the Debian packages Mercalo needs to build, run and test.
# The one place that owns the package list; safe to run again.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libqt6sql6-mysql libqt6svg6 qt6-qpa-plugins
  libgl-dev
  mariadb-server mariadb-client galera-4 rsync socat iproute2
  libsodium-dev libzint-dev libcurl4-openssl-dev libzip-dev libxml2-dev libssl-dev libxmlsec1-dev xmlsec1
  python3 libxml2-utils openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format
  xvfb xauth poppler-utils zbar-tools fonts-dejavu-core
  python3-aiosmtpd openssl
  dpkg-dev lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
