// Whole writes to a file descriptor, shared by the file and profile code.
#pragma once

#include <cstddef>

namespace pl::detail {

// Writes all `count` bytes, going on after short writes and EINTR; false
// with errno when a write fails.
bool WriteWhole(int fd, const char* data, std::size_t count);

}  // namespace pl::detail
