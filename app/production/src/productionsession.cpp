// The shared members of ProductionSession (production/productionsession.h).
#include "production/productionsession.h"

#include <string>

#include "common/logfile.h"
#include "pl/usermessage.h"

// Shows message boxes and routes log text by window: a session of the main window writes the
// general log, any other the log of its own channel.
int ProductionSession::Box(std::string_view text, std::string_view caption, unsigned flags) const {
    return pl::ShowUserMessage(text, caption, flags);
}

void ProductionSession::ChannelLog(std::string_view text) const {
    if (fields.mainWindow) {
        WriteLog(text);
        return;
    }
    WriteChannelLog(fields.windowIndex, std::string(text).c_str());
}
