// camsim/chaos.h - a seeded fault layer over a camera's routes: each
// request draws its answer at random among the route's own answer, 404,
// 401, 500, garbage, silence and a TCP reset.
//
//   camsim::ChaosPolicy chaos;
//   chaos.seed = 42;
//   chaos.weights = camsim::ChaosPolicy::Faulty(120);  // about one fault in 21
//   camera.SetChaos(chaos);
//
// Promises:
//  (1) A request's answer depends only on the seed, the request's method
//      and target and how many requests of that method and target the layer
//      drew for before: requests that other threads send to other targets
//      at the same time do not change it, so a seed replays a run.
//  (2) Garbage is either bytes that are no HTTP reply (the connection then
//      closes) or a 200 whose body is random bytes; both are drawn from the
//      same seeded stream.
//  (3) Silence reads on and answers nothing until the client gives up
//      (closes) or the camera stops; a reset ends the connection with a TCP
//      reset before any byte of the reply.
// Draw may run on several connection threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "camsim/reply.h"
#include "camsim/request.h"

namespace camsim {

enum class ChaosAnswer {
    Route,         // the route's own answer (authorisation checked as usual)
    NotFound,      // 404
    Unauthorised,  // 401 with WWW-Authenticate
    ServerError,   // 500
    Garbage,
    Silence,
    Reset,
};
inline constexpr int kChaosAnswerCount = 7;

struct ChaosPolicy {
    std::uint64_t seed = 0;
    // Relative weight of each answer, in the order of ChaosAnswer.
    std::array<unsigned, kChaosAnswerCount> weights{1, 1, 1, 1, 1, 1, 1};

    // The route's answer `routeWeight` times as likely as each fault.
    static std::array<unsigned, kChaosAnswerCount> Faulty(unsigned routeWeight) {
        return {routeWeight, 1, 1, 1, 1, 1, 1};
    }
};

class Chaos {
  public:
    explicit Chaos(const ChaosPolicy& policy);

    struct Draw {
        ChaosAnswer answer = ChaosAnswer::Route;
        Reply reply;  // the fault's reply (NotFound, Unauthorised, ServerError, Garbage)
    };
    Draw Next(const Request& request);
    // How often each answer was drawn so far.
    std::array<int, kChaosAnswerCount> Counts() const;

  private:
    ChaosPolicy policy_;
    mutable std::mutex mutex_;
    std::map<std::string, std::uint64_t> drawn_;  // per "method target"
    std::array<int, kChaosAnswerCount> counts_{};
};

}  // namespace camsim
