// What Reportdesk does from start to end (see reportdesk/deskflow.h).
#include "reportdesk/deskflow.h"

#include "pl/path.h"
#include "pl/str.h"

namespace reportdesk {

// Keeps a queue of template paths and hands the caller one action at a time to carry out. Start
// and Dropped fill the queue, and OpenNext takes the front path, opens it and reports either a
// document to design or an error to show. The caller must call Next once that action is done,
// because only Next clears busy_ and moves on to the following path or to the exit.
std::optional<std::string> DeskFlow::TemplateArgument(int argc, const char* const* argv) {
    if (argc < 2 || argv[1] == nullptr || argv[1][0] == '\0') {
        return std::nullopt;
    }
    return pl::FromNativePath(argv[1]);
}

std::string DeskFlow::CannotOpenMessage(const std::string& path, const std::string& cause) {
    return pl::str::Format("无法打开标签模板 %s：\n%s", path.c_str(), cause.c_str());
}

DeskFlow::DeskFlow(std::optional<std::string> templatePath) : argument_(std::move(templatePath)) {}

DeskAction DeskFlow::Start() {
    started_ = true;
    if (argument_) {
        queue_.push_back(*argument_);
        return OpenNext();
    }
    DeskAction wait;
    wait.kind = DeskAction::WaitForDrops;
    return wait;
}

DeskAction DeskFlow::Dropped(const std::vector<std::string>& nativePaths) {
    for (const std::string& p : nativePaths) {
        if (!p.empty()) {
            queue_.push_back(pl::FromNativePath(p));
        }
    }
    // The new paths are already in the queue, so Next will reach them; opening one here would put
    // a second document on top of the current one.
    if (busy_) {
        DeskAction wait;
        wait.kind = DeskAction::WaitForDrops;  // the open designer keeps going
        return wait;
    }
    if (queue_.empty()) {
        DeskAction wait;
        wait.kind = DeskAction::WaitForDrops;
        return wait;
    }
    return OpenNext();
}

DeskAction DeskFlow::Next() {
    busy_ = false;
    if (!queue_.empty()) {
        return OpenNext();
    }
    // After the last file (the command line's, or the last dropped one)
    // the program ends.
    DeskAction exit;
    exit.kind = DeskAction::Exit;
    exit.exitCode = 0;
    return exit;
}

// The queue must not be empty here. busy_ is set for a failed open too, so files dropped while the
// error is on screen also wait for Next.
DeskAction DeskFlow::OpenNext() {
    DeskAction a;
    a.path = queue_.front();
    queue_.pop_front();
    busy_ = true;
    std::string cause;
    switch (DesignDocument::Open(a.path, &a.document, &cause)) {
        case OpenResult::Opened:
        case OpenResult::NewLabel:
            a.kind = DeskAction::Design;
            break;
        case OpenResult::Invalid:
            a.kind = DeskAction::ShowError;
            a.message = CannotOpenMessage(a.path, cause);
            break;
    }
    return a;
}

}  // namespace reportdesk
