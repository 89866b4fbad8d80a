// telnetsim/shell.h - a camera's telnet shell on loopback, the peer of the
// station's telnet client.
//
//   telnetsim::Shell shell;
//   shell.SetScript({.password = "abcdefgh", .deviceId = "ABCD1234567890"});
//   shell.Start();                        // 127.0.0.1, a port the system chooses
//   CTelnetClient client("127.0.0.1", shell.Port(), limits);
//
// Per connection it sends its own negotiation (12 bytes), then "login: ";
// takes "root", asks "Password: ", answers a wrong password with "Login
// incorrect" and a new "login: ", a right one with "Welcome ..." and the
// prompt "[root@anyka /]$ ". In the shell it echoes each line and knows
// READ_INFO ("Device ID: <id>"), "cat etc/jffs2/sn.conf", the sn.conf write
// (stores the echoed number, asks "cp: overwrite
// '/etc/jffs2/anyka_cfg.ini'? " and waits for an answer line) and "exit";
// other lines get "sh: <line>: not found".
//
// Promises:
//  (1) Only 127.0.0.0/8 addresses are accepted by Start.
//  (2) Every byte a client sends is recorded raw (Received), and its lines
//      (telnet commands and NUL bytes removed) in order (Lines); the
//      program prints lines with passwords hidden.
//  (3) Replies go out in pieces of minPiece..maxPiece bytes, pieceDelayMs
//      apart; Silent accepts and never answers; Stop() ends every
//      connection and joins every thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace telnetsim {

struct Script {
    std::string password = "rootpass";
    std::string deviceId = "ABCD1234567890";
    std::string snConf = "SN000000000001";  // the file's content
    size_t minPiece = 1;
    size_t maxPiece = 3;
    int pieceDelayMs = 0;
    bool silent = false;            // accept, read, never send
    bool silentAfterLogin = false;  // stop answering once the password was taken
    bool welcome = true;            // a right password gets "Welcome" (else only the prompt)
    // Commands with a scripted output (printed after the echo, before the
    // prompt); other unknown commands get "sh: ...: not found".
    std::vector<std::pair<std::string, std::string>> outputs;
};

class Shell {
  public:
    Shell();
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    void SetScript(const Script& script);
    // 0, or an errno value (EINVAL for an address outside 127.0.0.0/8).
    int Start(const std::string& address = "127.0.0.1", uint16_t port = 0);
    void Stop();
    uint16_t Port() const { return port_; }

    std::string Received() const;            // every byte of every connection
    std::vector<std::string> Lines() const;  // client lines, in order
    std::string SnConf() const;              // the simulated sn.conf
    int OverwriteAnswers() const;            // answer lines to the cp question
    int Connections() const;
    // Waits in real time until `n` lines have arrived.
    bool WaitForLines(size_t n, int timeoutMs) const;
    // Waits in real time until `n` bytes have arrived in all.
    bool WaitForReceived(size_t n, int timeoutMs) const;

  private:
    void AcceptLoop();
    void Serve(int fd);
    bool Say(int fd, const std::string& text);
    bool ReadLine(int fd, std::string& line);
    void AddLine(const std::string& line);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    Script script_;
    std::string received_;
    std::vector<std::string> lines_;
    std::string snConf_;
    int overwriteAnswers_ = 0;
    int connections_ = 0;
    std::vector<int> clients_;
    std::vector<std::thread> threads_;

    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
};

}  // namespace telnetsim
