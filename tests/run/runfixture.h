// Shared stand-ins of the run tests: each records its call and answers as
// the case says; the LED stand-in waits for its done flag like the real
// prompt step.
#pragma once

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "pl/time.h"
#include "qvtest/station.h"

namespace runtest {

// Swaps the bodies of steps 1, 17 and 41 of a session for lambdas that log their number and write
// the step's result field, so a case can compare Calls() with the order it expects. The lambdas
// read the switches when a step runs, not when they are installed. A case may replace one body
// with a later SetStepBody().
class RunTest : public qvtest::StationTest {
  protected:
    void InstallStandIns(CDevTestSession& s) {
        s.SetStepBody(1, [this](CDevTestSession& session) {
            Record(1);
            session.m_nDevIDResult = failDevId ? 1 : 0;
            // A failing step still returns Done; the failure travels in m_nDevIDResult and
            // m_nLastResult.
            if (failDevId) {
                session.m_nLastResult = 1;
                session.ListResult("S1-设备ID检测失败", 0);
            }
            return StepEnd::Done;
        });
        s.SetStepBody(17, [this](CDevTestSession& session) {
            Record(17);
            ledWaiting = true;
            // Polls every 20 ms; a cleared m_bTestRunning ends the wait as LinkLost and leaves
            // m_nLedResult untouched.
            while (waitLed && session.m_bLedDone.load() == 0) {
                if (session.m_bTestRunning.load() == 0) {
                    return StepEnd::LinkLost;
                }
                pl::Sleep(20);
            }
            session.m_nLedResult = 0;
            return StepEnd::Done;
        });
        s.SetStepBody(41, [this](CDevTestSession& session) {
            Record(41);
            session.m_nSDCardResult = 0;
            if (dropLinkInSdStep) {
                session.m_bTestRunning = 0;  // the window lost the camera meanwhile
            }
            return StepEnd::Done;
        });
    }
    void Record(int step) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(step);
    }
    std::vector<int> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Hands out a copy, so the caller compares a snapshot while step bodies may still append.
        return calls_;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    bool failDevId = false;
    bool waitLed = false;
    bool dropLinkInSdStep = false;
    std::atomic<bool> ledWaiting{false};

  private:
    std::mutex mutex_;
    std::vector<int> calls_;
};

}  // namespace runtest
