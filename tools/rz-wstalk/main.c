/*
 * rz-wstalk: streams a G.711 recording to a camera's talk-back websocket
 * the way the station's talk test does: a thread-safe allocator over 4096
 * bytes, the handshake with a 2-second time-out, masked binary frames of
 * at most 160 bytes, a masked close frame, then everything freed.
 *
 *     RZ_WSTALK_USER=admin RZ_WSTALK_PASSWORD= rz-wstalk [-r] URL FILE
 *
 * The user and password come from the environment so that the password
 * never shows in the process list (user default "admin", password default
 * empty). -r paces the frames in real time (8000 bytes a second) instead
 * of sending as fast as the connection takes them.
 *
 * Exit codes: 0 sent, 1 handshake failed, 2 bad arguments or unreadable
 * file (also when reading it failed part-way: the recording was cut), 3 a
 * frame could not be sent.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include "rz/rzembedded.h"

enum { FRAME_BYTES = 160, BLOCK_BYTES = 4096, HANDSHAKE_USEC = 2000000 };

static void usage(void) {
    fprintf(stderr,
            "usage: [RZ_WSTALK_USER=admin] [RZ_WSTALK_PASSWORD=...] rz-wstalk [-r] URL FILE\n"
            "  URL   ws://<ip>[:<port>]/<path>, e.g. ws://192.168.1.10:80/cgi-bin/chat\n"
            "  FILE  raw G.711 audio, sent as it is\n"
            "  -r    pace the frames in real time (8000 bytes a second)\n");
}

static void pause_ms(long ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

int main(int argc, char** argv) {
    int realtime = 0;
    int arg = 1;
    if (arg < argc && strcmp(argv[arg], "-r") == 0) {
        realtime = 1;
        ++arg;
    }
    if (argc - arg != 2) {
        usage();
        return 2;
    }
    const char* url = argv[arg];
    const char* path = argv[arg + 1];
    const char* user = getenv("RZ_WSTALK_USER");
    const char* password = getenv("RZ_WSTALK_PASSWORD");
    if (user == NULL || user[0] == '\0') {
        user = "admin";
    }
    if (password == NULL) {
        password = "";
    }
    FILE* file = fopen(path, "rb");
    struct stat info;
    if (file == NULL || fstat(fileno(file), &info) != 0 || S_ISDIR(info.st_mode)) {
        fprintf(stderr, "rz-wstalk: cannot open %s\n", path);
        if (file != NULL) {
            fclose(file);
        }
        return 2;
    }

    _Alignas(16) static unsigned char block[BLOCK_BYTES];
    RZ_Alloc* alloc = RZ_MemAlloc_Create(block, (int)sizeof block);
    SockUDP* sock =
        alloc != NULL ? RZ_HTTPWS_Handshake(alloc, url, user, password, HANDSHAKE_USEC) : NULL;
    if (sock == NULL) {
        fprintf(stderr, "rz-wstalk: handshake with %s failed\n", url);
        fclose(file);
        if (alloc != NULL) {
            RZ_MemAlloc_Free(&alloc, NULL);
        }
        return 1;
    }

    int result = 0;
    unsigned long frames = 0, bytes = 0;
    unsigned char frame[FRAME_BYTES];
    size_t n;
    while ((n = fread(frame, 1, sizeof frame, file)) > 0) {
        if (!RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_BINARY, 1, frame, (uint32_t)n, 0)) {
            fprintf(stderr, "rz-wstalk: frame %lu could not be sent\n", frames + 1);
            result = 3;
            break;
        }
        ++frames;
        bytes += (unsigned long)n;
        if (realtime) {
            pause_ms((long)n / 8); /* 8 bytes a millisecond */
        }
    }
    if (result == 0 && ferror(file)) {
        /* The recording was not sent whole: not a success. */
        fprintf(stderr, "rz-wstalk: cannot read %s after %lu bytes\n", path, bytes);
        result = 2;
    }
    fclose(file);
    RZ_HTTPWS_SendFrame(sock, RZ_HTTPWS_OP_CLOSE, 1, NULL, 0, 0);
    RZ_Socket_Free(&sock);
    int peak = alloc->peak(alloc);
    int max = alloc->max(alloc);
    RZ_MemAlloc_Free(&alloc, NULL);
    printf("rz-wstalk: sent %lu frames, %lu bytes; allocator peak %d of %d bytes\n", frames, bytes,
           peak, max);
    return result;
}
