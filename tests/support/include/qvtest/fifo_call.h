// Calling a file function on a FIFO without risking a test that hangs. A
// function that opened the FIFO for reading the blocking way would wait for a
// writer for ever; the helper gives it a generous while and then lets it go
// by opening the other end itself.
#pragma once

#include <fcntl.h>
#include <unistd.h>

// No <chrono> or <future> (which includes it): C++20's <chrono> holds a
// literal that the GBK execution character set of the tests cannot encode.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace qvtest {

// Runs `call` on a thread of its own; true when it returned by itself within
// `limit`, false when it had to be released (it waited for a writer).
inline bool ReturnsWithoutAWriter(const std::string& fifoPath, std::function<void()> call,
                                  std::chrono::seconds limit = std::chrono::seconds(10)) {
    std::mutex mu;
    std::condition_variable cv;
    bool returned = false;
    std::thread worker([&] {
        call();
        std::lock_guard<std::mutex> lk(mu);
        returned = true;
        cv.notify_all();
    });
    bool byItself;
    {
        std::unique_lock<std::mutex> lk(mu);
        byItself = cv.wait_for(lk, limit, [&] { return returned; });
    }
    if (!byItself) {
        // O_RDWR never blocks on a FIFO; closing it again leaves no writer,
        // so the stuck reader is let in and reads the end at once.
        const int fd = ::open(fifoPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    worker.join();
    return byItself;
}

}  // namespace qvtest
