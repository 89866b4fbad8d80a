/* The public header as a C11 host sees it: it compiles (also with -m32,
 * where its own assertions check the 46-word record) and reports the
 * layout the C compiler gives it, for comparison with the C++ view. */
#include <stddef.h>

#include "peerdock.h"

size_t PdAbiCRecordSize(void) {
    return sizeof(P2PDeviceRecord);
}

size_t PdAbiCOffset(int field) {
    switch (field) {
        case 0:
            return offsetof(P2PDeviceRecord, MaxCh);
        case 1:
            return offsetof(P2PDeviceRecord, CamDesTable);
        case 2:
            return offsetof(P2PDeviceRecord, ClockBias);
        case 3:
            return offsetof(P2PDeviceRecord, UserCtx);
        case 4:
            return offsetof(P2PDeviceRecord, OnAuth);
        case 5:
            return offsetof(P2PDeviceRecord, OnAlarmPull);
        default:
            return (size_t)-1;
    }
}
