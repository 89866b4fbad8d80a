// The render system's set-up and release (see window/videoplayer.h).
#include "window/videoplayer.h"

#include "window/windowtrace.h"

int CVideoPlayer::InitRenderSystem() {
    TraceWindowCall("InitRenderSystem");
    return 1;
}

int CVideoPlayer::DeinitRenderSystem() {
    TraceWindowCall("DeinitRenderSystem");
    return 1;
}
