// A second process for the serial-number tests: registers argv[1] in the
// working folder's serial-number store once argv[2] exists, and prints the
// result code.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "production/sqlitedb.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    while (::access(argv[2], F_OK) != 0) {
        ::usleep(100);
    }
    std::string error;
    std::printf("%d\n", RegisterSerialNumber(argv[1], error));
    return 0;
}
