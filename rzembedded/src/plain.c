/*
 * geterror and the sleeps. Nothing runs when the library is loaded: the
 * socket layer needs no start-up here.
 */
#include <errno.h>
#include <stdio.h>
#include <time.h>

#include "rz/memalloc.h"
#include "rze_plain.h"

int geterror(void) {
    return errno;
}

static void sleep_for(struct timespec left) {
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void rz_sleep(unsigned int seconds) {
    struct timespec t = {(time_t)seconds, 0};
    sleep_for(t);
}

void rz_usleep(unsigned int microseconds) {
    struct timespec t = {(time_t)(microseconds / 1000000u),
                         (long)(microseconds % 1000000u) * 1000L};
    sleep_for(t);
}

int rz_vsnprintf(char* buf, size_t size, const char* fmt, va_list args) {
    return vsnprintf(buf, size, fmt, args);
}
