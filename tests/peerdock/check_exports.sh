#!/bin/sh
# Checks that a libpeerdock.so defines exactly the twelve exports, each
# under the version node PEERDOCK_1.
set -eu
lib=$1
expected="P2PSDKAddVconApp@@PEERDOCK_1
P2PSDKDeinit@@PEERDOCK_1
P2PSDKGetTaviServerAddr@@PEERDOCK_1
P2PSDKGetVersion@@PEERDOCK_1
P2PSDKInit@@PEERDOCK_1
P2PSDKSendAlarmMsg@@PEERDOCK_1
P2PSDKSetCamDes@@PEERDOCK_1
P2PSDKSetLogLevel@@PEERDOCK_1
P2PSDKSetSndBuf@@PEERDOCK_1
P2PSDKSetTaviServerAddr@@PEERDOCK_1
P2PSDKUpdateDevinfo@@PEERDOCK_1
P2PSDKVoP2PTalkSend@@PEERDOCK_1"
# The version node itself shows as an absolute symbol; it is no export.
actual=$(nm -D --defined-only "$lib" | awk '$2 != "A" { print $3 }' | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    echo "exports of $lib differ from the twelve:"
    echo "$actual"
    exit 1
fi
soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\].*/\1/p')
if [ "$soname" != "libpeerdock.so.0" ]; then
    echo "SONAME is '$soname', not libpeerdock.so.0"
    exit 1
fi
echo "twelve exports under PEERDOCK_1, SONAME $soname"
