// window/videoplayer.h - CVideoPlayer, the decoders and renderer of one
// preview window.
//
// So far only the render system's process-wide set-up and release, which
// the device grid calls around its four windows' lives: stand-ins that
// prepare nothing and return 1. The window-facing members and the decoders
// join this class with the live stream.
#pragma once

class CVideoPlayer {
  public:
    // Before the grid creates its first preview window; the result is not used.
    static int InitRenderSystem();
    // When the grid is destroyed, before its preview windows' objects go.
    static int DeinitRenderSystem();
};
