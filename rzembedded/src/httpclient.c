/*
 * RZ_HTTPClient_Request: one blocking TCP connect, closed at once. It
 * sends nothing; callers use it to see whether a device's port answers.
 * The socket lives on an arena over 8 KiB of the stack, so the call
 * touches no shared allocator.
 */
#include "rz/httpserver.h"
#include "rz/socket.h"
#include "rze_check.h"

enum { CLIENT_ARENA = 8192 };

int RZ_HTTPClient_Request(void* unused1, void* unused2, const char* addrIP, uint16_t port) {
    (void)unused1;
    (void)unused2;
    RZE_EXPECT(RZ_NULL != addrIP, -1);
    _Alignas(16) unsigned char memory[CLIENT_ARENA];
    RZ_Alloc* arena = RZ_Alloc_Create(memory, (int)sizeof memory);
    if (arena == NULL) {
        return -1;
    }
    int result = -1;
    SockUDP* sock = RZ_Socket_CreateTCP(arena);
    if (sock != NULL) {
        result = sock->connect(sock, addrIP, port) == 0 ? 0 : -1;
        RZ_Socket_Free(&sock);
    }
    RZ_Alloc_Free(&arena, NULL);
    return result;
}
