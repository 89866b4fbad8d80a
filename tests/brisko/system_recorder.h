// The system actions as a recorder over temporary folders standing in for
// cards: every call recorded, scripted file-system names and free-space
// failures; a format empties the card's folder and gives it the chosen file
// system (or is held until the test releases it). The PC address runs the
// real nmcli path against a program the test names.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "brisko/systemactions.h"

namespace briskotest {

// Tests script the public fields and then read back what the code under test asked for. Worker
// threads may call in, so the records and scripted answers are used under mu_ inside the methods;
// nmcliPath and opener are read without it and must be set beforehand.
class SystemRecorder : public brisko::ISystemActions {
  public:
    std::vector<brisko::Card> ListCards() override {
        std::lock_guard<std::mutex> lock(mu_);
        return cards;
    }
    std::string FileSystemName(const brisko::Card& card) override {
        std::lock_guard<std::mutex> lock(mu_);
        // Indexing the map gives an unknown device an empty name instead of failing.
        return fsNames[card.device];
    }
    std::optional<std::uint64_t> FreeBytes(const brisko::Card& card) override {
        std::lock_guard<std::mutex> lock(mu_);
        calls.push_back("free " + card.device);
        // Counts down: with 2 set, the first two calls return nullopt and the third reports 1 GiB.
        if (freeFailures > 0) {
            --freeFailures;
            return std::nullopt;
        }
        return 1u << 30;
    }
    void StartFormat(const brisko::Card& card, brisko::FileSystem fs,
                     std::function<void(bool, std::string)> done) override {
        const bool exfat = fs == brisko::FileSystem::ExFat;
        // Captures card and done by value because a held format runs after StartFormat has
        // returned; the recorder itself must outlive it.
        auto run = [this, card, exfat, done] {
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(card.mountPath, ec)) {
                std::filesystem::remove_all(entry.path(), ec);
            }
            {
                std::lock_guard<std::mutex> lock(mu_);
                // An entry here wins over the requested type, so a format can report success and
                // still leave another file system.
                if (!formatGives.count(card.device)) {
                    fsNames[card.device] = exfat ? "exFAT" : "FAT32";
                } else {
                    fsNames[card.device] = formatGives[card.device];
                }
            }
            // Called after the lock is released, since the callback may call the recorder again
            // and std::mutex is not recursive.
            done(true, {});
        };
        bool hold = false;
        {
            std::lock_guard<std::mutex> lock(mu_);
            calls.push_back("format " + card.device + (exfat ? " exfat" : " vfat"));
            hold = holdFormats;
            if (hold) {
                held.push_back(run);
            }
        }
        // Runs outside the block above because run takes mu_ itself.
        if (!hold) {
            run();
        }
    }
    brisko::ActionResult SetPcAddress(const brisko::PcAddress& address,
                                      const brisko::PumpingWait& wait) override {
        brisko::SystemActionsOptions options;
        options.nmcliPath = nmcliPath;
        return brisko::MakeSystemActions(options)->SetPcAddress(address, wait);
    }
    bool Open(std::string_view path) override {
        {
            std::lock_guard<std::mutex> lock(mu_);
            opened.emplace_back(path);
        }
        return opener ? opener(path) : true;
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(mu_);
        return calls;
    }
    void ReleaseFormats() {
        std::vector<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Swapping empties the queue under the lock and lets the jobs run without it. A format
            // started from a callback while holdFormats is still set waits for the next release.
            now.swap(held);
        }
        for (auto& run : now) {
            run();
        }
    }

    std::vector<brisko::Card> cards;
    std::map<std::string, std::string> fsNames;      // device -> name
    std::map<std::string, std::string> formatGives;  // device -> name after a format
    int freeFailures = 0;
    bool holdFormats = false;
    std::string nmcliPath = "/nonexistent/nmcli";
    std::function<bool(std::string_view)> opener;
    std::vector<std::string> opened;
    std::vector<std::string> calls;

  private:
    std::mutex mu_;
    std::vector<std::function<void()>> held;
};

}  // namespace briskotest
