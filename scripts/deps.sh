#!/bin/sh
# Installs the Debian packages the build (and, with "test", the tests) need.
set -e
BUILD_PKGS="cmake ninja-build ccache g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libssl-dev zlib1g-dev"
TEST_PKGS="python3 python3-pytest python3-pytest-xdist python3-scapy python3-pexpect iproute2 tcpdump procps tftpd-hpa dnsmasq-base iputils-ping ethtool telnet openvswitch-switch lldpd tshark"

want="$BUILD_PKGS"
[ "$1" = "test" ] && want="$want $TEST_PKGS"

missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
