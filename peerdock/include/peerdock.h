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

#if defined(__cplusplus)
#define PEERDOCK_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define PEERDOCK_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---- Record search: what OnRecSearch fills ----------------------------
 *
 * The library hands OnRecSearch a RecSearchResult whose Items point to
 * Capacity zero-filled RecSearchItems (Capacity may be 0: the host then
 * reports only Total). The host sets Count to the items it filled (the
 * library reads no more than Capacity of them, whatever Count says) and
 * Total to the records found in all. Index is the peer's paging index; the
 * peer sees item i as record Index + i. Reserved is the host's own word and
 * never leaves the device.
 */
typedef struct RecSearchItem { /* 20 bytes */
    int32_t Channel;
    int32_t Type;
    uint32_t Begin; /* seconds since 1970, UTC */
    uint32_t End;
    uint32_t Reserved;
} RecSearchItem;

typedef struct RecSearchResult {
    int32_t Index;    /* in */
    int32_t Capacity; /* in: items the array holds */
    int32_t Count;    /* out */
    int32_t Total;    /* out */
    RecSearchItem* Items;
} RecSearchResult;

PEERDOCK_STATIC_ASSERT(offsetof(RecSearchItem, Type) == 4, "item Type");
PEERDOCK_STATIC_ASSERT(offsetof(RecSearchItem, Begin) == 8, "item Begin");
PEERDOCK_STATIC_ASSERT(offsetof(RecSearchItem, End) == 12, "item End");
PEERDOCK_STATIC_ASSERT(offsetof(RecSearchItem, Reserved) == 16, "item Reserved");
PEERDOCK_STATIC_ASSERT(sizeof(RecSearchItem) == 20, "item size");
PEERDOCK_STATIC_ASSERT(offsetof(RecSearchResult, Capacity) == 4, "result Capacity");
PEERDOCK_STATIC_ASSERT(offsetof(RecSearchResult, Count) == 8, "result Count");
PEERDOCK_STATIC_ASSERT(offsetof(RecSearchResult, Total) == 12, "result Total");
PEERDOCK_STATIC_ASSERT(offsetof(RecSearchResult, Items) == 16, "result Items");
PEERDOCK_STATIC_ASSERT(sizeof(RecSearchResult) == 16 + sizeof(void*), "result size");
/* ---- end of the record search ---------------------------------------- */

/* ---- Media records: frame and alarm descriptions ----------------------
 *
 * Both records are little-endian and the same on 32-bit and 64-bit builds.
 * The library reads and writes them by byte offset, so a host may hand it
 * any block at any alignment that holds the layout's bytes.
 *
 * P2PFrameInfo describes one media frame. It comes in two layouts, told
 * apart by the word at offset 4 (Layout): P2P_FRAME_LAYOUT_2 selects layout
 * 2; every other value is read as layout 1. The fields mean the same in
 * both:
 *  - Kind: 0 for an audio frame, any other value for a video frame;
 *  - Length: bytes of frame data; TimeStamp: milliseconds;
 *  - Codec: the codec name, NUL-padded; it may fill all eight bytes;
 *  - SampleRate, SampleWidth, Channels: audio samples per second, bits per
 *    sample and channel count; a video frame carries its own values here
 *    (width and height, say), which go to the peer unchanged;
 *  - Compress: the audio compression ratio; Flag and Extra: the host's.
 *
 * Where the library fills an info for the host to read (OnTalkData: client
 * audio) it writes layout 1 with Magic P2P_FRAME_MAGIC into a zeroed block
 * of 72 bytes. Where the host fills one for the library (OnLiveRead,
 * OnRecRead) the library passes a zeroed block of 120 bytes, cleared
 * before every call. P2PSDKVoP2PTalkSend reads only the fields of the
 * layout its info names (64 bytes for layout 1, 60 for layout 2).
 */
#define P2P_FRAME_MAGIC 0x50325000u
#define P2P_FRAME_LAYOUT_1 0x01000000u
#define P2P_FRAME_LAYOUT_2 0x02000000u

typedef struct P2PFrameInfoV1 { /* 64 bytes */
    uint32_t Magic;             /* not examined when read */
    uint32_t Layout;            /* P2P_FRAME_LAYOUT_1 */
    uint32_t Reserved0;
    uint32_t Kind;
    uint32_t Length;
    uint32_t Reserved1;
    uint64_t TimeStamp;
    char Codec[8];
    uint32_t SampleRate;
    uint32_t SampleWidth;
    uint32_t Channels;
    float Compress;
    uint8_t Flag;
    uint8_t Reserved2[3];
    uint32_t Extra;
} P2PFrameInfoV1;

typedef struct P2PFrameInfoV2 { /* 60 bytes */
    uint32_t Magic;
    uint32_t Layout; /* P2P_FRAME_LAYOUT_2 */
    uint32_t Reserved0;
    uint32_t Length;
    uint32_t TimeStampLow; /* the 64-bit time stamp, low word first */
    uint32_t TimeStampHigh;
    uint32_t Kind;
    char Codec[8];
    uint32_t SampleRate;
    uint32_t SampleWidth;
    uint32_t Channels;
    float Compress;
    uint8_t Flag;
    uint8_t Reserved2[3];
    uint32_t Extra;
} P2PFrameInfoV2;

typedef struct P2PFrameInfo {
    union {
        P2PFrameInfoV1 V1;
        P2PFrameInfoV2 V2;
    };
} P2PFrameInfo;

/* P2PAlarmInfo describes the media a host sends for an alarm pull. Type is
 * the pull's type code (2 small_img, 3 img, 4 large_img, 5 video; 0 text
 * and 1 audio cannot be sent). Source and Encoding are NUL-terminated; the
 * library reads at most 63 and 7 characters of them. */
typedef struct P2PAlarmInfo { /* 116 bytes */
    uint8_t Reserved[24];
    int32_t Type;
    int32_t Channel;
    char Source[64];
    char Encoding[8];
    int32_t FrameRate;
    int32_t Width;
    int32_t Height;
} P2PAlarmInfo;

PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV1, Kind) == 12, "V1 Kind");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV1, Length) == 16, "V1 Length");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV1, TimeStamp) == 24, "V1 TimeStamp");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV1, Codec) == 32, "V1 Codec");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV1, SampleRate) == 40, "V1 SampleRate");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV1, SampleWidth) == 44, "V1 SampleWidth");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV1, Channels) == 48, "V1 Channels");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV1, Compress) == 52, "V1 Compress");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV1, Flag) == 56, "V1 Flag");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV1, Extra) == 60, "V1 Extra");
PEERDOCK_STATIC_ASSERT(sizeof(P2PFrameInfoV1) == 64, "V1 size");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV2, Length) == 12, "V2 Length");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV2, TimeStampLow) == 16, "V2 TimeStamp");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV2, Kind) == 24, "V2 Kind");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV2, Codec) == 28, "V2 Codec");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV2, SampleRate) == 36, "V2 SampleRate");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV2, SampleWidth) == 40, "V2 SampleWidth");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV2, Channels) == 44, "V2 Channels");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV2, Compress) == 48, "V2 Compress");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV2, Flag) == 52, "V2 Flag");
PEERDOCK_STATIC_ASSERT(offsetof(P2PFrameInfoV2, Extra) == 56, "V2 Extra");
PEERDOCK_STATIC_ASSERT(sizeof(P2PFrameInfoV2) == 60, "V2 size");
PEERDOCK_STATIC_ASSERT(sizeof(P2PFrameInfo) == 64, "frame info size");
PEERDOCK_STATIC_ASSERT(offsetof(P2PAlarmInfo, Type) == 24, "alarm Type");
PEERDOCK_STATIC_ASSERT(offsetof(P2PAlarmInfo, Channel) == 28, "alarm Channel");
PEERDOCK_STATIC_ASSERT(offsetof(P2PAlarmInfo, Source) == 32, "alarm Source");
PEERDOCK_STATIC_ASSERT(offsetof(P2PAlarmInfo, Encoding) == 96, "alarm Encoding");
PEERDOCK_STATIC_ASSERT(offsetof(P2PAlarmInfo, FrameRate) == 104, "alarm FrameRate");
PEERDOCK_STATIC_ASSERT(offsetof(P2PAlarmInfo, Width) == 108, "alarm Width");
PEERDOCK_STATIC_ASSERT(offsetof(P2PAlarmInfo, Height) == 112, "alarm Height");
PEERDOCK_STATIC_ASSERT(sizeof(P2PAlarmInfo) == 116, "alarm info size");
/* ---- end of the media records ---------------------------------------- */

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
    /* One frame: its bytes placed in buf (at most capacity) and info
     * filled; 0 when no frame is ready yet; a negative value (or a count
     * above capacity) ends the stream. Called only from the stream's send
     * thread, which the library never hurries: it may wait for a frame. */
    int32_t (*OnLiveRead)(void* live, P2PFrameInfo* info, void* buf, int32_t capacity);
    int32_t (*OnCloudOnline)(void* ctx, const char* cloudId);
    int32_t (*OnCloudOffline)(void* ctx, const char* cloudId);
    /* address and port in network order, as the library keeps them. */
    int32_t (*OnTraversalEvent)(void* ctx, int32_t kind, int32_t code, uint32_t address,
                                uint16_t port, uint32_t random);
    /* Recordings of the chnCount channels in chnList (channel numbers, one
     * byte each) between begin and end (UTC); fills result (see above). The
     * return value is not used. */
    int32_t (*OnRecSearch)(void* ctx, int32_t chnCount, const uint8_t* chnList, int32_t types,
                           uint32_t begin, uint32_t end, int32_t reserved, RecSearchResult* result);
    /* A replay context, or null when nothing can be replayed. OnRecOpen,
     * OnRecRead and OnRecClose of one replay come from its replay thread
     * only. */
    void* (*OnRecOpen)(void* ctx, int32_t chnCount, const uint8_t* chnList, int32_t types,
                       uint32_t begin, uint32_t end, int32_t reserved);
    void (*OnRecClose)(void* rec);
    /* As OnLiveRead: bytes placed in buf, 0 when no frame is ready, a
     * negative value (or a count above capacity) ends the replay. */
    int32_t (*OnRecRead)(void* rec, P2PFrameInfo* info, void* buf, int32_t capacity);
    /* A remote-setup request of length bytes (any bytes, no terminator):
     * the bytes written to out (0 to outSize) go back to the peer; any
     * other result sends nothing. */
    int32_t (*OnRemoteSetup)(void* ctx, const void* req, int32_t length, char* out,
                             int32_t outSize);
    /* status: 0 accepted, -1 busy, other values failed. session is an
     * opaque token for P2PSDKVoP2PTalkSend, never an address; it goes stale
     * when the session ends and is never given to another session. */
    void* (*OnTalkOpen)(void* ctx, void* session, int32_t talkChannel, int32_t* status);
    void (*OnTalkData)(void* talk, const P2PFrameInfo* info, const void* data, int32_t length);
    void (*OnTalkClose)(void* talk);
    /* 0 found, -1 not found, -2 failed. pull is an opaque token for
     * P2PSDKSendAlarmMsg, valid until the peer's session ends. */
    int32_t (*OnAlarmPull)(void* ctx, void* pull, int32_t channel, int32_t ticket, int32_t type);
} P2PDeviceRecord;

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
 * 0 (it may be called from several library threads at once, each with its
 * own out). A peer reaches the service through a virtual connection whose
 * application name is name and begins with "spook". 0 added; -1 when not
 * started, name or addr is null, or already added. */
PEERDOCK_API int32_t P2PSDKAddVconApp(const char* name, int32_t type,
                                      int32_t (*addr)(struct sockaddr_in* out));

/* Accepted for compatibility; does nothing and returns 0. */
PEERDOCK_API int32_t P2PSDKSetSndBuf(int32_t ignored);

/* Sends talk audio (info: its frame description) to the session that
 * OnTalkOpen named, with or without an open talk: length on success; -1 on
 * a null argument or a negative length, when not started, when the session
 * is gone, or when the send failed. */
PEERDOCK_API int32_t P2PSDKVoP2PTalkSend(void* session, const P2PFrameInfo* info, const void* data,
                                         int32_t length);

/* Sends the media of an alarm pull (the token OnAlarmPull gave), cut into
 * messages of at most 512 KiB each: results as P2PSDKVoP2PTalkSend; -1 also
 * for a stale token and for the types that cannot be sent. */
PEERDOCK_API int32_t P2PSDKSendAlarmMsg(void* pull, const P2PAlarmInfo* info, const void* data,
                                        int32_t length);

#ifdef __cplusplus
}
#endif

#endif /* PEERDOCK_H */
