// camsim/route.h - how the simulated camera answers a request: routes by
// method and path, each with a scripted sequence of replies, a handler over
// the camera's state, or a take-over of the connection's socket.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "camsim/connection.h"
#include "camsim/reply.h"
#include "camsim/request.h"
#include "camsim/state.h"

namespace camsim {

enum class QueryMatch {
    Exact,   // the request's query equals the route's (both may be empty)
    Ignore,  // any query
};

using Handler = std::function<Reply(const Request&, CameraState&)>;
// Owns the connection until it returns (the connection then closes). Bytes
// that followed the request are in connection.pending().
using TakeOver = std::function<void(Connection&, const Request&)>;

struct Route {
    std::string method;  // empty: any method
    // Compared without regard to case; a leading "/" is optional; a "?..."
    // part is the query the route wants.
    std::string path;
    QueryMatch query = QueryMatch::Exact;
    bool prefix = false;  // the request's path only starts with `path`
    bool open = false;    // answered without authorisation

    // Exactly one of these answers:
    std::vector<Reply> replies;  // used in order, the last repeating ...
    bool cycle = false;          // ... or all of them over again
    Handler handler;
    TakeOver takeOver;

    // A route answering from a sequence of scripted replies.
    static Route Scripted(std::string method, std::string path, std::vector<Reply> replies,
                          QueryMatch query = QueryMatch::Exact) {
        Route r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.query = query;
        r.replies = std::move(replies);
        return r;
    }

    // A route answering through a handler over the camera's state.
    static Route Handled(std::string method, std::string path, Handler handler,
                         QueryMatch query = QueryMatch::Exact) {
        Route r;
        r.method = std::move(method);
        r.path = std::move(path);
        r.query = query;
        r.handler = std::move(handler);
        return r;
    }

    // A route that takes every request (any method, path and query) without
    // authorisation: for a peer built on the camera that routes by itself.
    static Route CatchAll(Handler handler) {
        Route r;
        r.path = "/";
        r.prefix = true;
        r.open = true;
        r.query = QueryMatch::Ignore;
        r.handler = std::move(handler);
        return r;
    }
};

}  // namespace camsim
