// camsim/camera.h - the simulated network camera: a test peer on loopback
// that speaks the camera's HTTP interface with Basic authorisation,
// scripted replies and named fault modes.
//
// Used in-process by tests (several cameras per process; one on 127.0.0.2
// at a camera's port stands for the test router) and by the camsim program.
// It shares no code with the station: it is the independent peer that
// judges the station's clients.
//
//   camsim::Camera camera;
//   camera.SetAuth(camsim::AuthPolicy::Require("admin", password));
//   camera.AddRoute({.method = "GET", .path = "/NetSDK/System/deviceInfo",
//                    .replies = {camsim::Reply::Json("{...}")}});
//   camera.Start();               // 127.0.0.1, a port the system chooses
//   ... camera.Port() ... camera.Log().WaitForCount(1, 2000) ...
//
// Promises:
//  (1) HTTP/1.1 with Content-Length bodies and keep-alive; a target without
//      a leading "/" is routed like its "/" form and logged as received.
//  (2) Every request is logged (exact bytes, parsed form) before it is
//      answered, also in the silent mode; an unmatched one gets 404 with a
//      page of several lines; a request that fails authorisation 401 with
//      WWW-Authenticate. Routes are tried newest first, so a test can
//      override an earlier route.
//  (3) SetMode and SetAuth take effect for the next connection or request;
//      SetMode(Mode::Refuse) returns once connects are refused.
//  (4) Stop() (and the destructor) ends every connection and joins every
//      thread of the camera and of the listeners attached to it.
// Configure routes and modes from any thread; handlers run on connection
// threads and reach the camera's state only through CameraState.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "camsim/chaos.h"
#include "camsim/listener.h"
#include "camsim/request.h"
#include "camsim/route.h"
#include "camsim/state.h"

namespace camsim {

struct AuthPolicy {
    enum class Kind {
        AcceptAny,     // any Authorization, or none
        Require,       // Basic with exactly user:password
        RequireEmpty,  // "Basic" with nothing after it (a station not yet set up)
    };
    Kind kind = Kind::AcceptAny;
    std::string user;
    std::string password;

    static AuthPolicy Any() { return {}; }
    static AuthPolicy Require(std::string user, std::string password) {
        return {Kind::Require, std::move(user), std::move(password)};
    }
    static AuthPolicy RequireEmpty() { return {Kind::RequireEmpty, {}, {}}; }
};

enum class Mode {
    Normal,
    Refuse,  // nothing listens: connects are refused
    Silent,  // connections are accepted and requests read, never answered
};

inline constexpr char kDefaultPutResult[] = "{\"statusCode\":0,\"statusMessage\":\"OK\"}";

class Camera {
  public:
    Camera();
    ~Camera();
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    // Opens the HTTP port (in the calling thread's network namespace).
    // 0 or an errno value.
    int Start(const std::string& address = "127.0.0.1", uint16_t port = 0);
    void Stop();
    uint16_t Port() const;
    std::string PortText() const { return std::to_string(Port()); }
    std::string Address() const;
    // Starts `peer` (a router the station reaches on the camera's port) on
    // `address` at this camera's port number. Another test's socket may hold
    // that number there: this camera's HTTP port then moves to a new number,
    // a few times at most, so callers read Port() afterwards. 0 or an errno
    // value.
    int StartPeerOnOwnPort(Camera& peer, const std::string& address);

    void SetMode(Mode mode);
    Mode GetMode() const { return mode_.load(); }
    void SetAuth(const AuthPolicy& auth);
    // Answers every later request through a seeded fault layer (see
    // camsim/chaos.h); nullopt turns it off. ChaosCounts: the answers the
    // layer drew so far, by ChaosAnswer (zeros when off).
    void SetChaos(std::optional<ChaosPolicy> policy);
    std::array<int, kChaosAnswerCount> ChaosCounts() const;
    // Rewrites every reply before it goes out (a route's, the 404 and 401
    // pages, the fault layer's; not a take-over's): a hostile camera over
    // the normal routes. Runs on connection threads; an empty function
    // turns it off.
    using ReplyFilter = std::function<Reply(const Request&, Reply)>;
    void SetReplyFilter(ReplyFilter filter);

    void AddRoute(Route route);
    void ClearRoutes();
    // A JSON document at `path`: GET returns it, PUT with a JSON body
    // replaces it and answers `putResult` (a body that is not JSON: 400).
    void AddJsonResource(const std::string& path, const std::string& document,
                         const std::string& putResult = kDefaultPutResult);
    // GET "/NetSDK/System/deviceInfo" (or `path`) answers the identity.
    void AddDeviceInfoRoute(const std::string& path = "/NetSDK/System/deviceInfo");

    CameraState& State() { return state_; }
    RequestLog& Log() { return log_; }

    // A further listener (discovery responder, ...) stopped with the camera.
    void Attach(std::unique_ptr<Listener> listener);

  private:
    struct Slot;
    struct Decision;
    void Serve(Connection& connection);
    Decision Decide(const Request& request);
    bool AuthOk(const Request& request);
    bool SendReply(Connection& connection, const Reply& reply, bool requestWantsClose);

    CameraState state_;
    RequestLog log_;
    std::atomic<Mode> mode_{Mode::Normal};
    mutable std::mutex mutex_;  // guards auth_, slots_, chaos_ and filter_
    AuthPolicy auth_;
    std::shared_ptr<Chaos> chaos_;
    std::shared_ptr<const ReplyFilter> filter_;
    std::vector<std::shared_ptr<Slot>> slots_;
    std::unique_ptr<TcpListener> http_;
    std::vector<std::unique_ptr<Listener>> attached_;
};

}  // namespace camsim
