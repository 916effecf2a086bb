#!/bin/sh
# Installs the Debian packages the build (and, with "test", the tests; with
# "bench", also the benchmarks' reference servers) need.
set -e
BUILD_PKGS="
  ccache
  cmake
  g++
  libbenchmark-dev
  libgmock-dev
  libgtest-dev
  libsnmp-dev
  libssh-dev
  libssl-dev
  libupnp-dev
  ninja-build
  pkg-config
  python3
  zlib1g-dev
"
TEST_PKGS="
  busybox
  chrony
  chromium
  chromium-driver
  clang
  curl
  dnsmasq-base
  ethtool
  firefox-esr
  freeradius
  gcc
  golang-go
  golang-golang-x-crypto-dev
  gupnp-tools
  iperf3
  iproute2
  iputils-ping
  libauthen-tacacsplus-perl
  libclang-rt-14-dev
  lld
  lldpd
  nghttp2-client
  nmap
  openssh-client
  openssh-server
  openssl
  openvswitch-switch
  procps
  putty-tools
  python3
  python3-asyncssh
  python3-paramiko
  python3-pexpect
  python3-pysnmp4
  python3-pysnmp4-mibs
  python3-pytest
  python3-pytest-xdist
  python3-scapy
  python3-selenium
  siege
  ssh-audit
  snmp
  snmptrapd
  sshpass
  strace
  tcpdump
  telnet
  testssl.sh
  tftpd-hpa
  tshark
  wpasupplicant
  wrk
"

# The benchmarks' reference servers (not needed by the tests).
BENCH_PKGS="
  h2o
  lighttpd
  lighttpd-mod-openssl
  snmpd
"

want="$BUILD_PKGS"
[ "$1" = "test" ] && want="$want $TEST_PKGS"
[ "$1" = "bench" ] && want="$want $TEST_PKGS $BENCH_PKGS"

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
