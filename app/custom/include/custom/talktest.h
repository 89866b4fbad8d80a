// custom/talktest.h - the talk-back test: the recording in the program
// folder streamed to the camera's talk-back websocket, 160 bytes a frame.
//
// Runs on the playback thread. Whatever happens, the allocator, the socket
// and the file are released and m_bTalkIdle is 1 when it returns. The
// account is the secrets' TalkUser and TalkPassword; a missing entry fails
// the test with one log line naming it.
#pragma once

#include <string>

class CDevTestSession;

namespace custom {

void RunTalkTest(CDevTestSession& s, const std::string& address, const std::string& port,
                 const std::string& soundFile);

}  // namespace custom
