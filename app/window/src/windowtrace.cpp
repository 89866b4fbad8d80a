// The observer of the window shells' calls (see window/windowtrace.h).
#include "window/windowtrace.h"

#include <utility>

namespace {

WindowTraceObserver& Observer() {
    static WindowTraceObserver observer;  // set before other threads run
    return observer;
}

}  // namespace

WindowTraceObserver SetWindowTraceObserver(WindowTraceObserver observer) {
    WindowTraceObserver previous = std::move(Observer());
    Observer() = std::move(observer);
    return previous;
}

void TraceWindowCall(std::string_view line) {
    if (const WindowTraceObserver& observer = Observer()) {
        observer(line);
    }
}
