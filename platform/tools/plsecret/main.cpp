// plsecret: how a station engineer puts a secret into station-secrets.ini.
//
//   plsecret set NAME [--file PATH]
//       reads the value from standard input (without echo on a terminal)
//       and stores it as it is: for values the station sends to a peer.
//   plsecret set-hash NAME [--iterations N] [--file PATH]
//       reads a password (twice on a terminal) and stores its salted
//       PBKDF2 hash: for passwords the station only verifies (the settings
//       unlock).
//   plsecret verify NAME [--file PATH]
//       reads a candidate and says whether it matches a hashed entry.
//
// The file defaults to station-secrets.ini beside the program. Values are
// never printed. Exit status: 0 done (or match), 1 usage, 2 failure,
// 3 mismatch, 4 entry missing.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "pl/codepage.h"
#include "pl/path.h"
#include "pl/secrets.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: plsecret set NAME [--file PATH]\n"
                 "       plsecret set-hash NAME [--iterations N] [--file PATH]\n"
                 "       plsecret verify NAME [--file PATH]\n");
    return 1;
}

// One line of standard input, without echo when it is a terminal. The text
// arrives in UTF-8 and is stored in the station's code page; a text GBK
// cannot hold is refused rather than stored with "?" in it.
std::optional<std::string> ReadValue(const char* prompt) {
    const bool tty = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool got = static_cast<bool>(std::getline(std::cin, line));
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fprintf(stderr, "\n");
    }
    if (!got) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    std::string gbk = pl::cp::Convert(line, pl::cp::UTF8, pl::cp::ACP);
    if (pl::cp::Convert(gbk, pl::cp::ACP, pl::cp::UTF8) != line) {
        std::fprintf(stderr, "plsecret: the value holds characters GBK cannot store\n");
        return std::nullopt;
    }
    return gbk;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    const std::string command = argv[1];
    const std::string name = argv[2];
    uint32_t iterations = pl::kSecretHashIterations;
    for (int i = 3; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "--file" && i + 1 < argc) {
            pl::SetSecretsFilePath(pl::FromNativePath(argv[++i]));
        } else if (opt == "--iterations" && i + 1 < argc) {
            char* end = nullptr;
            unsigned long v = std::strtoul(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || v == 0 || v > 10000000) {
                return Usage();
            }
            iterations = static_cast<uint32_t>(v);
        } else {
            return Usage();
        }
    }
    const std::string file = pl::NativePath(pl::SecretsFilePath());

    if (command == "verify") {
        std::optional<std::string> candidate = ReadValue("Password: ");
        if (!candidate) {
            return 2;
        }
        switch (pl::VerifySecret(name, *candidate)) {
            case pl::VerifyResult::Match:
                std::printf("match\n");
                return 0;
            case pl::VerifyResult::Mismatch:
                std::printf("mismatch\n");
                return 3;
            case pl::VerifyResult::Missing:
                std::printf("missing\n");
                return 4;
        }
        return 2;
    }

    std::optional<std::string> value;
    if (command == "set") {
        value = ReadValue(("Value for " + name + ": ").c_str());
    } else if (command == "set-hash") {
        std::optional<std::string> first = ReadValue(("Password for " + name + ": ").c_str());
        if (first && ::isatty(STDIN_FILENO) == 1) {
            std::optional<std::string> again = ReadValue("Again: ");
            if (!again || *again != *first) {
                std::fprintf(stderr, "plsecret: the two entries differ; nothing stored\n");
                return 2;
            }
        }
        if (first) {
            value = pl::HashSecret(*first, iterations);
            if (value->empty()) {
                return 2;
            }
        }
    } else {
        return Usage();
    }
    if (!value) {
        std::fprintf(stderr, "plsecret: no value read; nothing stored\n");
        return 2;
    }
    if (!pl::SetSecret(name, *value)) {
        std::fprintf(stderr, "plsecret: cannot store \"%s\" in %s\n", name.c_str(), file.c_str());
        return 2;
    }
    std::printf("stored \"%s\" in %s\n", name.c_str(), file.c_str());
    return 0;
}
