// common/telnetdialog.h - the telnet client's exchanges with a camera's
// shell as state machines over the received bytes, without a socket.
//
// CTelnetClient (common/telnetclient.h) drives them: it sends Start(),
// then feeds every received piece (an empty piece when a wait ended
// without data) and sends what Feed appends, until Done() or its time
// limit. Fuzz targets feed them arbitrary byte streams. Pieces may be cut
// anywhere (cameras answer in pieces of a few bytes): every match is made
// on the text collected so far, never on one piece.
//
// Texts matched (letter case ignored for "login:", "password:" and "login
// incorrect"): the shell prompt "[root@anyka /]$", "Welcome", "Device ID:",
// the overwrite question "cp: overwrite '/etc/jffs2/anyka_cfg.ini'?".
// Lines sent end with CR LF and one NUL byte. A collected text is capped
// (kTelnetTextCap): older bytes are dropped, never the newest, so a
// talkative peer costs no more memory than that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char kTelnetPrompt[] = "[root@anyka /]$";
inline constexpr size_t kTelnetTextCap = 64 * 1024;

// The two negotiation steps the client sends (telnet commands).
std::string TelnetNegotiationStep1();  // IAC WILL ECHO (3 bytes)
std::string TelnetNegotiationStep2();  // WILL NAWS, 80 x 28, DO ECHO, DO SGA (18 bytes)
// `text` as a shell line: CR LF and one NUL byte after it.
std::string TelnetLine(std::string_view text);

class TelnetDialog {
  public:
    virtual ~TelnetDialog() = default;
    // Bytes to send before the first piece arrives (may be empty).
    virtual std::string Start() { return {}; }
    // One received piece (empty: a wait ended without data); appends what
    // to send now to `out`.
    virtual void Feed(std::string_view piece, std::string& out) = 0;
    virtual bool Done() const = 0;
};

// The login as root, and the device-ID read built on it.
//
// Login (one password): wait for 12 bytes, send step 1; on the next piece
// send step 2; "login:" -> "root"; "password:" -> the password; the
// prompt: done, Result() 0.
//
// ReadDeviceId (the password list, tried in turn): the same up to the
// password; "login incorrect" makes the next password current (after the
// last the first again) and waits for "login:" again; "Welcome" sends
// "READ_INFO"; "Device ID:" and one blank followed by 14 characters (or a
// shorter rest of the line) give the ID, cleared when it holds "Device ID"
// itself; then "exit" is sent, done, Result() 1.
class TelnetLoginDialog : public TelnetDialog {
  public:
    enum class Mode { Login, ReadDeviceId };
    TelnetLoginDialog(Mode mode, std::vector<std::string> passwords);

    void Feed(std::string_view piece, std::string& out) override;
    bool Done() const override { return state_ == State::Done; }

    int Result() const { return result_; }
    const std::string& DeviceId() const { return deviceId_; }
    // The exchange is at the password (waiting for "password:" or for the
    // answer to the password): a time-out there reads 4, elsewhere 2.
    bool AtPasswordStep() const;
    // The index of the password in use (tests: the rotation).
    size_t PasswordIndex() const { return current_; }

  private:
    enum class State {
        Negotiate,       // collecting the first 12 bytes
        NegotiateReply,  // step 1 sent; the next piece answers with step 2
        WaitLogin,
        WaitPassword,
        WaitShell,     // password sent
        WaitDeviceId,  // READ_INFO sent
        Done,
    };
    void Step(std::string& out);
    void Collect(std::string_view piece);

    Mode mode_;
    std::vector<std::string> passwords_;
    size_t current_ = 0;
    State state_ = State::Negotiate;
    size_t negotiated_ = 0;  // bytes seen while negotiating
    std::string text_;
    int result_ = -1;
    std::string deviceId_;
};

// "cat etc/jffs2/sn.conf": once the prompt follows the echoed command, the
// serial number is the first 14 characters after the echo's line break (up
// to the end of that line); none when that line is cat's error ("cat: ").
class TelnetSnConfReadDialog : public TelnetDialog {
  public:
    std::string Start() override;
    void Feed(std::string_view piece, std::string& out) override;
    bool Done() const override { return done_; }
    const std::string& Serial() const { return serial_; }

  private:
    std::string text_;
    bool done_ = false;
    std::string serial_;
};

// Writes the serial number into the camera's sn.conf. Only letters and
// digits (1 to 64 of them) are accepted: the number becomes part of a
// shell command line. The line is sent as its whole 256-byte buffer (the
// command, CR LF, NUL padding). The first overwrite question is answered
// with "y" once more; the exchange ends when a prompt shows on a line that
// holds no "echo" (the command's own echo holds one).
class TelnetSnConfWriteDialog : public TelnetDialog {
  public:
    explicit TelnetSnConfWriteDialog(std::string_view serial);
    // False when the serial number was refused: nothing may be sent.
    bool Accepted() const { return accepted_; }
    std::string Start() override;
    void Feed(std::string_view piece, std::string& out) override;
    bool Done() const override { return done_; }

    static bool IsAcceptedSerial(std::string_view serial);
    static constexpr size_t kLineBytes = 256;

  private:
    bool accepted_;
    std::string serial_;
    std::string text_;
    bool answered_ = false;
    bool done_ = false;
};
