/*
 * Holds process-wide state: independent atomics, and two BrightArea values behind one lock, copied
 * in and out whole so no reader sees a half-written one.
 */
#include "common/videostate.h"

#include "pl/sync.h"

namespace {

struct BrightAreas {
    pl::CriticalSection lock;
    BrightArea main;
    BrightArea alt;
};

BrightAreas& Areas() {
    // Built on first use, so a call during another file's static initialisation still finds it
    // constructed.
    static BrightAreas areas;
    return areas;
}

}  // namespace

std::atomic<int> g_nLastVideoCodec{0};
std::atomic<bool> g_bH264StitchDone{false};
std::atomic<bool> g_bH265StitchDone{false};
std::atomic<uint32_t> g_pDisplayArea{0};
std::atomic<uint32_t> g_pTipsParentDlg{0};
std::atomic<uint32_t> g_pQrCodeDlg{0};

void SetBrightArea(const BrightArea& area) {
    BrightAreas& areas = Areas();
    pl::Lock hold(areas.lock);
    areas.main = area;
}

BrightArea GetBrightArea() {
    BrightAreas& areas = Areas();
    pl::Lock hold(areas.lock);
    return areas.main;
}

void SetBrightAreaAlt(const BrightArea& area) {
    BrightAreas& areas = Areas();
    pl::Lock hold(areas.lock);
    areas.alt = area;
}

BrightArea GetBrightAreaAlt() {
    BrightAreas& areas = Areas();
    pl::Lock hold(areas.lock);
    return areas.alt;
}

BrightArea GetEffectiveBrightArea() {
    BrightAreas& areas = Areas();
    pl::Lock hold(areas.lock);
    // Test and copy share one hold, so main cannot change between them; when both are zero, the
    // zero alt is returned.
    return areas.main.IsZero() ? areas.alt : areas.main;
}
