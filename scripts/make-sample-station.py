#!/usr/bin/env python3
"""Writes config/Quorvex.ini: a sample station file with every list section
the settings window and its sub-windows fill (items named by their
positions), in GBK with CR LF line ends, as the station keeps it."""
import pathlib

LISTS = [
    ("PDeviceType", ["纯无线设备", "有线设备", "全景设备", "有线无线设备", "4G设备"]),
    ("PDeviceIPs", ["SmartMode", "192.168.1.168"]),
    ("PDevicePorts", ["80", "8080"]),
    ("PWirelessConnect", ["AP模式", "二维码模式"]),
    ("PShowArea", ["全部区域", "中心区域"]),
    ("ChangeSoundType", ["中文", "英文"]),
    ("PAVFreame", ["G711", "AAC"]),
    ("PIRtrigger", ["移动触发", "人形触发"]),
    ("DeviceInstallType", ["吸顶", "壁挂"]),
    ("LightCtrl", ["自动", "手动"]),
    ("DeviceAntenna", ["请选择", "外置天线", "内置天线"]),
    ("IRCUTmode", ["自动", "白天", "夜晚"]),
    ("AFType", ["无", "电动变焦"]),
    ("AFTypeIndex", ["0", "1"]),
    ("PirTriggerWay", ["低", "中", "高"]),
    ("HZ", ["50Hz", "60Hz"]),
    ("OemDeviceName", ["IPC"]),
    ("OemLDC", ["关闭", "开启"]),
    ("MicrophoneType", ["驻极体", "硅麦"]),
    ("Custom", ["A型云台", "B型云台"]),
    ("Address", ["1", "2"]),
    ("Baudrate", ["2400", "4800", "9600", "115200"]),
    ("Databit", ["8", "7"]),
    ("Stopbit", ["1", "2"]),
    ("Overturn", ["不翻转", "翻转"]),
    ("MotorBeat", ["(4)", "(8)"]),
]

lines = [
    "[IPCChecParam]",
    "account=admin",
    "iDeviceTypeIndex=0",
    "iWirelessConnectIndex=0",
    "DevPort=80",
    "Antenna=1",
    "nClickParam=0",
    "[SignalStanard]",
    "signalOut=-9",
    "signalIn=-25",
    "[SystemSet]",
    "bSettingsDisable=true",
    "[NewParam]",
    "lablePrintIndex=0",
    "bOnOffModeWhiteLight=1",
    "[FAST_CONF]",
    "lastConf=",
]
for section, items in LISTS:
    lines.append(f"[{section}]")
    for i, item in enumerate(items):
        lines.append(f"{section}{i}={item}")
lines.append("[LablePrint]")
for i, name in enumerate(["无", "Vorn_IPC", "DLW_IPC", "PE3R_Pub_label", "Demo_IPC"]):
    lines.append(f"lable{i}={name}")
for section in ("Maker", "Dealer", "ODMAppLink"):
    lines.append(f"[{section}]")

out = pathlib.Path(__file__).resolve().parent.parent / "config" / "Quorvex.ini"
out.write_bytes(("\r\n".join(lines) + "\r\n").encode("gbk"))
