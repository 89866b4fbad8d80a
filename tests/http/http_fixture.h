// http_fixture.h: the common ground of the HTTP tests: a temporary main log
// read back line by line, short budgets for the camera families, a clean
// program-wide credential, and one call per request family so that tables
// can run the same case through each.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "camsim/camera.h"
#include "common/httptransport.h"
#include "qvtest/temp_dir_fixture.h"

namespace httptest {

// Budgets of the tests: fast, and far above loopback latencies.
inline constexpr uint32_t kBudgetMs = 300;
qvcommon::HttpBudgets ShortBudgets(int connectAttempts = 1);
// `ms` for each of connect, send and receive.
qvcommon::HttpBudgets Budgets(uint32_t ms, int connectAttempts = 1);

enum class Family { Camera, Router, Device, Client };
const char* FamilyName(Family family);

struct CallResult {
    int result = 0;
    std::string reply;
};

// One request through a family, with the program-wide credential for the
// camera families and admin/empty for the client. `reply` starts as given.
// The camera families take the budgets of the camera tuning; the client
// takes `clientBudgetMs` with three connect attempts.
CallResult Call(Family family, const std::string& host, const std::string& port,
                std::string_view verb, std::string_view path, std::string_view body,
                std::string reply = {}, uint32_t clientBudgetMs = kBudgetMs);

// The whole request as the simulator logged it, for the goldens.
std::string Raw(camsim::Camera& camera, size_t index);

class HttpTest : public qvtest::TempDirTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The main log's lines since the last call, without their time stamps
    // (CR LF ends a line; a text's own "\n" shows as an empty line after).
    std::vector<std::string> TakeLogLines();
    // Every byte written below the log folder.
    std::string AllLogBytes() const;
    std::string LogFolder() const { return tmp_.Path("logs"); }
};

}  // namespace httptest
