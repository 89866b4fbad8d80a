// pcdev/serialtest.h - the serial-port test of the Bluetooth tool: one test
// line over the virtual serial port of a camera's Bluetooth module.
//
// Who calls it: the tool window's "串口数据收发" button on the GUI thread
// (the test blocks for about 1.1 s, as the station always did); any thread
// may call it. Log lines and message boxes go to the caller's functions.
//
// Steps: the port name is the text between the first "(" and the first ")"
// of the list text (nothing at all happens without both); a name of other
// characters than letters, digits and "_" is refused with one log line, so
// nothing outside "/dev/" is ever opened. The port is opened read-write and
// exclusively (no controlling tty; refused when another program keeps it in
// exclusive mode or holds its flock lock), then 100 ms pass; raw mode with
// reads that return at once; the five bytes "{}\r\n\0" are written within
// 100 ms per byte + 500 ms; 1000 ms pass; up to 1024 bytes are read. When
// the port counts new line errors (framing, parity, overrun) before the
// write or the read, that side is flushed first. The reply, as text up to
// its first NUL, containing "id" passes. The port is closed on every path.
// Every wait runs on the station's clock.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace pcdev {

struct SerialTestIo {
    std::function<void(std::string_view)> log;  // one message of the window
    std::function<void(std::string_view)> box;  // a message box
    std::string deviceFolder = "/dev/";         // tests put their ptys' links elsewhere
};

enum SerialTestResult {
    kSerialReplyWithId = 0,  // "收发数据成功"
    kSerialNoReply = 1,      // "从串口没有读取到数据，请尝试重新虚拟串口"
    kSerialOtherReply = 2,   // a reply without "id": no line
    kSerialNoPort = -1,      // no "(...)" in the list text: nothing done
    kSerialBadPortName = -2,
    kSerialOpenFailed = -3,   // box "打开串口失败,错误码：%d"
    kSerialSetupFailed = -4,  // box "超时设置失败"
    kSerialWriteFailed = -5,
    kSerialReadFailed = -6,
};

int RunSerialPortTest(std::string_view listText, const SerialTestIo& io);

}  // namespace pcdev
