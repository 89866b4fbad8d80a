// The name cache against pddns: the answer rule, registrations, removal
// and restart, and readers that never wait for a look-up.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "adns.h"
#include "dns_responder.h"
#include "pd_test_util.h"
#include "pd_tunables.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kName[] = "cam-host.peerdock.test";

// Returns the address in network byte order, the form the cache takes and gives back, so results
// compare directly.
uint32_t Ip(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// Keeps the cache's order, front address first, because the tests check position as well as
// content. Sixteen bytes hold the longest dotted address with its terminator.
std::vector<std::string> List(const char* name) {
    uint32_t addrs[kAddrListMax];
    int32_t n = AdnsListForTest(name, addrs, kAddrListMax);
    std::vector<std::string> out;
    for (int32_t i = 0; i < n; ++i) {
        char text[16];
        inet_ntop(AF_INET, &addrs[i], text, sizeof(text));
        out.push_back(text);
    }
    return out;
}

int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class AdnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(dns_.Start("127.0.0.1"), 0);
        // The responder must be running first, since its address is known only then, and the
        // servers are set before a worker can ask.
        AdnsSetServersForTest(dns_.ServerCsv().c_str());
        PdSetTimeScaleForTest(100);  // a look-up every 300 ms
        ASSERT_TRUE(AdnsLibraryInit());
    }
    void TearDown() override {
        // Workers end before the time scale and servers are put back, so none runs on with
        // half-restored settings. The shared responder replaces dns_, which goes away with this
        // fixture.
        AdnsDeinit();
        EXPECT_EQ(AdnsWorkersForTest(), 0);
        PdSetTimeScaleForTest(1);
        AdnsSetServersForTest(pdtest::IsolationDns().ServerCsv().c_str());
    }
    // Waits until look-up number n has been asked: every look-up before it
    // has then been answered and applied (one worker asks one at a time).
    void AfterLookup(int n) { ASSERT_TRUE(dns_.WaitQueries(kName, n, 10000)) << "look-up " << n; }

    pddns::DnsResponder dns_;
};

TEST_F(AdnsTest, AnswerMovesAListedAddressFrontAndIgnoresAStranger) {
    dns_.SetSilent(true);
    uint32_t initial[] = {Ip("127.0.0.11"), Ip("127.0.0.12")};
    ASSERT_TRUE(AdnsGetHostByName(kName, initial, 2));
    EXPECT_EQ(AdnsGetAddr(kName), Ip("127.0.0.11")) << "answers before any look-up";

    // The answer is set while the responder is still silent, so the first reply to get through
    // already carries it.
    dns_.Set(kName, {"127.0.0.12"});
    dns_.SetSilent(false);
    ASSERT_TRUE(pdtest::WaitUntil([] { return AdnsGetAddr(kName) == Ip("127.0.0.12"); }));
    EXPECT_EQ(List(kName), (std::vector<std::string>{"127.0.0.12", "127.0.0.11"}));

    dns_.Set(kName, {"127.0.0.13"});
    int asked = dns_.Queries(kName);
    // Two more are needed: with asked = 3, look-up 4 is the first sure to be sent after the
    // change, and only the asking of 5 proves that 4 was applied.
    AfterLookup(asked + 2);
    EXPECT_EQ(List(kName), (std::vector<std::string>{"127.0.0.12", "127.0.0.11"}))
        << "an address the list does not hold changes nothing";
}

TEST_F(AdnsTest, EmptyListWaitsForTheFirstAnswerThenKeepsIt) {
    dns_.SetSilent(true);
    ASSERT_TRUE(AdnsGetHostByName(kName, nullptr, 0));
    AfterLookup(1);
    // A name still waiting for its first answer and a name never registered both give kAdnsNoAddr,
    // so the value does not tell them apart.
    EXPECT_EQ(AdnsGetAddr(kName), kAdnsNoAddr);
    EXPECT_EQ(AdnsGetAddr("never.registered.test"), kAdnsNoAddr);

    dns_.Set(kName, {"127.0.0.21", "127.0.0.22"});
    dns_.SetSilent(false);
    ASSERT_TRUE(pdtest::WaitUntil([] { return AdnsGetAddr(kName) == Ip("127.0.0.21"); }));
    dns_.Set(kName, {"127.0.0.23"});
    AfterLookup(dns_.Queries(kName) + 2);
    // Only the first address of the first answer was stored. Neither its second, .22, nor the
    // later .23 joins the list.
    EXPECT_EQ(List(kName), std::vector<std::string>{"127.0.0.21"});
}

TEST_F(AdnsTest, SecondRegistrationKeepsTheFirstListAndWorker) {
    uint32_t first = Ip("127.0.0.31");
    uint32_t second = Ip("127.0.0.32");
    ASSERT_TRUE(AdnsGetHostByName(kName, &first, 1));
    // False means that nothing was started: the second list is dropped and the worker count stays
    // at 1.
    EXPECT_FALSE(AdnsGetHostByName(kName, &second, 1));
    EXPECT_EQ(AdnsWorkersForTest(), 1);
    EXPECT_EQ(List(kName), std::vector<std::string>{"127.0.0.31"});

    // One character over the limit is refused, not shortened, and an empty name is refused too.
    const std::string too_long(kAdnsNameMax + 1, 'n');
    EXPECT_FALSE(AdnsGetHostByName(too_long.c_str(), &first, 1));
    EXPECT_FALSE(AdnsGetHostByName("", &first, 1));
    EXPECT_EQ(AdnsWorkersForTest(), 1);
}

TEST_F(AdnsTest, DottedNameAnswersItselfAtOnce) {
    dns_.SetSilent(true);
    ASSERT_TRUE(AdnsGetHostByName("127.0.0.77", nullptr, 0));
    // Read without waiting, so the address must already be stored when the registration returns.
    EXPECT_EQ(AdnsGetAddr("127.0.0.77"), Ip("127.0.0.77"));
    EXPECT_EQ(dns_.TotalQueries(), 0) << "c-ares answers a dotted name itself";
}

TEST_F(AdnsTest, RemoveOfAWaitingWorkerReturnsAtOnce) {
    PdSetTimeScaleForTest(1);  // the worker then waits 30 s after its look-up
    dns_.Set(kName, {"127.0.0.41"});
    ASSERT_TRUE(AdnsGetHostByName(kName, nullptr, 0));
    ASSERT_TRUE(pdtest::WaitUntil([] { return AdnsGetAddr(kName) == Ip("127.0.0.41"); }));
    auto start = Clock::now();
    AdnsRemove(kName);
    // Far below the 30 seconds the worker would sleep, so removal has to wake it and not wait the
    // period out.
    EXPECT_LT(MsSince(start), 500);
    EXPECT_EQ(AdnsWorkersForTest(), 0);
    EXPECT_EQ(AdnsGetAddr(kName), kAdnsNoAddr);
    AdnsRemove(kName);  // not registered: ignored
}

TEST_F(AdnsTest, DeinitThenANewRegistrationResolvesAgainEveryPeriod) {
    dns_.Set(kName, {"127.0.0.51"});
    ASSERT_TRUE(AdnsGetHostByName(kName, nullptr, 0));
    AfterLookup(1);
    AdnsDeinit();
    EXPECT_EQ(AdnsWorkersForTest(), 0);
    EXPECT_EQ(AdnsGetAddr(kName), kAdnsNoAddr);

    // Deinit drops the names as well as the workers, so both the library and the name have to be
    // set up again.
    ASSERT_TRUE(AdnsLibraryInit());
    ASSERT_TRUE(AdnsGetHostByName(kName, nullptr, 0));
    ASSERT_TRUE(pdtest::WaitUntil([] { return AdnsGetAddr(kName) == Ip("127.0.0.51"); }));
    int asked = dns_.Queries(kName);
    AfterLookup(asked + 2);  // the scaled 30 s period, twice
}

// A responder that never answers keeps a look-up running for seconds; the
// readers only ever wait for the mutex, and a removal cancels the look-up.
TEST_F(AdnsTest, SilentResponderHoldsNoReaderAndNoRemoval) {
    dns_.SetSilent(true);
    uint32_t known = Ip("127.0.0.61");
    // The known address gives the readers something to return while the look-up hangs.
    ASSERT_TRUE(AdnsGetHostByName(kName, &known, 1));
    AfterLookup(1);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> worst_us{0};
    std::atomic<long> calls{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                auto start = Clock::now();
                uint32_t addr = AdnsGetAddr(kName);
                EXPECT_TRUE(addr == known || addr == kAdnsNoAddr);  // none once removed
                int64_t us =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)
                        .count();
                int64_t seen = worst_us.load();
                // Keeps the largest time over all readers. A failed exchange reloads seen, so with
                // 80 against a stored 50 that has just become 90, the loop ends and 90 stays.
                while (us > seen && !worst_us.compare_exchange_weak(seen, us)) {
                }
                calls.fetch_add(1);
            }
        });
    }
    // Thousands of reads must have run beside the hanging look-up before the removal is timed, or
    // the worst time would mean little.
    ASSERT_TRUE(pdtest::WaitUntil([&] { return calls.load() > 20000; }));
    auto start = Clock::now();
    // The readers are stopped only afterwards, so the removal also runs against constant reading.
    AdnsRemove(kName);
    int64_t remove_ms = MsSince(start);
    stop.store(true);
    for (std::thread& reader : readers) {
        reader.join();
    }
    // A reader held by the look-up would wait for its two-second tries; a
    // loaded machine may hold a reader's thread for a tenth of that.
    EXPECT_LT(worst_us.load(), 1000000) << "a reader waited for DNS";
    EXPECT_LT(remove_ms, 500) << "the look-up in progress was not cancelled";
}

}  // namespace
