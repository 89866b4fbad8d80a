/*
 * peerdock.h - the public interface of libpeerdock, the device-side
 * peer-to-peer library.
 *
 * A camera-side host program loads the library, fills a P2PDeviceRecord with
 * its identity and its callbacks and calls P2PSDKInit. From then on the
 * library keeps the device present in the cloud, serves peer clients and
 * calls the host's callbacks when a peer asks for something.
 * P2PSDKDeinit stops everything; the library may be started again after it,
 * any number of times.
 *
 * Promises to the host:
 *  1. Every export returns 0 or a count for success and -1 for failure; none
 *     throws, none ends the process.
 *  2. P2PSDKInit copies the record; the host's copy is never read again (only
 *     P2PSDKUpdateDevinfo brings new values in).
 *  3. Every library thread is joined before P2PSDKDeinit returns, so the host
 *     may unload the library right after it.
 *  4. Callbacks run on library threads, several at once; a callback never
 *     receives a password that the library has logged.
 *
 * Peer clients on the device's network reach the library on TCP port 64444;
 * the environment variable P2PSDK_LOCALTCP_PORT of the host process, read at
 * each P2PSDKInit, moves it (0: a port the system chooses). The port in use
 * is written to the status file "p2p.info" as LocalTcpListenPort.
 *
 * Threads: P2PSDKInit and P2PSDKDeinit come from one host thread and never
 * overlap each other or the other exports; the other exports may come from
 * any host thread.
 *
 * The header compiles as C11 and as C++; it checks the record's layout for
 * the pointer size of the build (see P2PDeviceRecord).
 */
#ifndef PEERDOCK_H
#define PEERDOCK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PEERDOCK_API __attribute__((visibility("default")))
#else
#define PEERDOCK_API
#endif

struct sockaddr_in;

/* Frame, alarm and record-search descriptions; their layouts come with the
 * live-streaming, alarm and record-search features. */
typedef struct P2PFrameInfo P2PFrameInfo;
typedef struct P2PAlarmInfo P2PAlarmInfo;
typedef struct RecSearchResult RecSearchResult;

/*
 * The device record.
 *
 * A natural C struct in the traditional field order. On a 32-bit build it is
 * 46 consecutive 32-bit words (184 bytes); on the native 64-bit build the
 * pointers take 8 bytes each and the record is 272 bytes. Use sizeof and the
 * field names, never word counts.
 *
 * Callbacks that act for the device receive UserCtx first; those that act on
 * a context the host returned earlier receive that context. The host must set
 * OnAuth, OnPtzCtrl, OnSettings, OnLiveOpen, OnLiveClose, OnLiveRead,
 * OnTalkOpen, OnTalkData and OnTalkClose; the others may be null.
 *
 * Addresses and ports handed to callbacks are in network byte order. Times
 * in seconds since 1970 are uint32_t.
 */
typedef struct P2PDeviceRecord {
    char SerialNo[32]; /* NUL-terminated texts */
    char HWVersion[32];
    char Vendor[32];
    int32_t MaxCh;      /* number of video channels */
    char** CamDesTable; /* replaced by the library's table; the host's value is never read */
    int32_t ClockBias;  /* reference for the time offset of live frames */
    void* UserCtx;      /* passed first to every callback that acts for the device */

    /* 0 accepts the login. */
    int32_t (*OnAuth)(void* ctx, const char* usr, const char* psw);
    /* The result goes back to the peer as its error number. */
    int32_t (*OnPtzCtrl)(void* ctx, const char* chl, const char* act, const char* param1,
                         const char* param2);
    /* 0 when out holds a complete settings text. */
    int32_t (*OnSettings)(void* ctx, const char* name, char* out, int32_t outSize);
    /* A live context, or null when the stream cannot be opened. */
    void* (*OnLiveOpen)(void* ctx, int32_t channel, int32_t stream);
    void (*OnLiveClose)(void* live);
    /* Bytes of the frame placed in buf, 0 or less when none is ready. */
    int32_t (*OnLiveRead)(void* live, P2PFrameInfo* info, void* buf, int32_t capacity);
    int32_t (*OnCloudOnline)(void* ctx, const char* cloudId);
    int32_t (*OnCloudOffline)(void* ctx, const char* cloudId);
    /* address and port in network order, as the library keeps them. */
    int32_t (*OnTraversalEvent)(void* ctx, int32_t kind, int32_t code, uint32_t address,
                                uint16_t port, uint32_t random);
    int32_t (*OnRecSearch)(void* ctx, int32_t chnCount, const uint8_t* chnList, int32_t types,
                           uint32_t begin, uint32_t end, int32_t reserved, RecSearchResult* result);
    void* (*OnRecOpen)(void* ctx, int32_t chnCount, const uint8_t* chnList, int32_t types,
                       uint32_t begin, uint32_t end, int32_t reserved);
    void (*OnRecClose)(void* rec);
    int32_t (*OnRecRead)(void* rec, P2PFrameInfo* info, void* buf, int32_t capacity);
    /* Bytes written to out. */
    int32_t (*OnRemoteSetup)(void* ctx, const void* req, int32_t length, char* out,
                             int32_t outSize);
    /* status: 0 accepted, -1 busy, other values failed. */
    void* (*OnTalkOpen)(void* ctx, void* session, int32_t talkChannel, int32_t* status);
    void (*OnTalkData)(void* talk, const P2PFrameInfo* info, const void* data, int32_t length);
    void (*OnTalkClose)(void* talk);
    /* 0 found, -1 not found, -2 failed. */
    int32_t (*OnAlarmPull)(void* ctx, void* pull, int32_t channel, int32_t ticket, int32_t type);
} P2PDeviceRecord;

#if defined(__cplusplus)
#define PEERDOCK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PEERDOCK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* Offset of a field after the three texts: word w of the 32-bit record, or
 * its natural place on a 64-bit build (8-byte slots from CamDesTable on). */
#if UINTPTR_MAX == 0xFFFFFFFFu
#define PEERDOCK_REC_OFFSET(w32, lp64) ((w32)*4)
#define PEERDOCK_REC_SIZE 184
#else
#define PEERDOCK_REC_OFFSET(w32, lp64) (lp64)
#define PEERDOCK_REC_SIZE 272
#endif

PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, HWVersion) == 32, "HWVersion");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, Vendor) == 64, "Vendor");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, MaxCh) == PEERDOCK_REC_OFFSET(24, 96), "MaxCh");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, CamDesTable) == PEERDOCK_REC_OFFSET(25, 104),
                       "CamDesTable");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, ClockBias) == PEERDOCK_REC_OFFSET(26, 112),
                       "ClockBias");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, UserCtx) == PEERDOCK_REC_OFFSET(27, 120),
                       "UserCtx");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnAuth) == PEERDOCK_REC_OFFSET(28, 128), "OnAuth");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnPtzCtrl) == PEERDOCK_REC_OFFSET(29, 136),
                       "OnPtzCtrl");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnSettings) == PEERDOCK_REC_OFFSET(30, 144),
                       "OnSettings");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnLiveOpen) == PEERDOCK_REC_OFFSET(31, 152),
                       "OnLiveOpen");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnLiveClose) == PEERDOCK_REC_OFFSET(32, 160),
                       "OnLiveClose");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnLiveRead) == PEERDOCK_REC_OFFSET(33, 168),
                       "OnLiveRead");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnCloudOnline) == PEERDOCK_REC_OFFSET(34, 176),
                       "OnCloudOnline");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnCloudOffline) == PEERDOCK_REC_OFFSET(35, 184),
                       "OnCloudOffline");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnTraversalEvent) == PEERDOCK_REC_OFFSET(36, 192),
                       "OnTraversalEvent");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnRecSearch) == PEERDOCK_REC_OFFSET(37, 200),
                       "OnRecSearch");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnRecOpen) == PEERDOCK_REC_OFFSET(38, 208),
                       "OnRecOpen");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnRecClose) == PEERDOCK_REC_OFFSET(39, 216),
                       "OnRecClose");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnRecRead) == PEERDOCK_REC_OFFSET(40, 224),
                       "OnRecRead");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnRemoteSetup) == PEERDOCK_REC_OFFSET(41, 232),
                       "OnRemoteSetup");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnTalkOpen) == PEERDOCK_REC_OFFSET(42, 240),
                       "OnTalkOpen");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnTalkData) == PEERDOCK_REC_OFFSET(43, 248),
                       "OnTalkData");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnTalkClose) == PEERDOCK_REC_OFFSET(44, 256),
                       "OnTalkClose");
PEERDOCK_STATIC_ASSERT(offsetof(P2PDeviceRecord, OnAlarmPull) == PEERDOCK_REC_OFFSET(45, 264),
                       "OnAlarmPull");
PEERDOCK_STATIC_ASSERT(sizeof(P2PDeviceRecord) == PEERDOCK_REC_SIZE, "record size");

/* Library version text, "0.6.4"; owned by the library. */
PEERDOCK_API const char* P2PSDKGetVersion(void);

/* Console log threshold: ERROR lines print at 3 and above, INFO at 6, TRACE
 * at 7; 0 prints nothing. Default 6. */
PEERDOCK_API void P2PSDKSetLogLevel(int32_t level);

/* 0 when started or already running; -1 for a null record or a failed start
 * (the library is then not started and may be started again). */
PEERDOCK_API int32_t P2PSDKInit(const P2PDeviceRecord* device);

/* Applies SerialNo, HWVersion, Vendor, MaxCh and ClockBias and asks the cloud
 * session to log in again: 0; -1 when not started, device is null or no
 * cloud session runs. Callbacks, UserCtx and the description table stay. */
PEERDOCK_API int32_t P2PSDKUpdateDevinfo(const P2PDeviceRecord* device);

/* Keeps a copy of text as the channel's description: 0, also when the
 * channel lies outside the table or text is null (nothing changes); -1 when
 * not started. */
PEERDOCK_API int32_t P2PSDKSetCamDes(int32_t channel, const char* text);

/* Stops everything and joins every library thread: 0; -1 when not started. */
PEERDOCK_API int32_t P2PSDKDeinit(void);

/* Sets the main and the rep cloud server (host null or "" and port 0 go back
 * to the built-in ones): 0; -1 when not started or no cloud session runs. */
PEERDOCK_API int32_t P2PSDKSetTaviServerAddr(const char* host, int32_t port);

/* The main cloud server host (the library's text, valid until the next set
 * or stop) or the built-in web host, and the port last set or 60101: 0; -1
 * when not started, an output is null or no cloud session runs. */
PEERDOCK_API int32_t P2PSDKGetTaviServerAddr(const char** host, uint16_t* port);

/* Registers a local service reachable over virtual connections under name
 * (at most 62 characters kept, found under the full name); type 0 TCP, 1
 * UDP; addr fills the service's address before each connection and returns
 * 0. 0 added; -1 when not started, name or addr is null, or already added. */
PEERDOCK_API int32_t P2PSDKAddVconApp(const char* name, int32_t type,
                                      int32_t (*addr)(struct sockaddr_in* out));

/* Accepted for compatibility; does nothing and returns 0. */
PEERDOCK_API int32_t P2PSDKSetSndBuf(int32_t ignored);

/* Sends talk audio to a session: length on success; -1 on a null argument,
 * when not started, when the session is gone or the send failed. */
PEERDOCK_API int32_t P2PSDKVoP2PTalkSend(void* session, const P2PFrameInfo* info, const void* data,
                                         int32_t length);

/* Sends alarm data for a pull request: results as P2PSDKVoP2PTalkSend. */
PEERDOCK_API int32_t P2PSDKSendAlarmMsg(void* pull, const P2PAlarmInfo* info, const void* data,
                                        int32_t length);

#ifdef __cplusplus
}
#endif

#endif /* PEERDOCK_H */
