// The workers that convert several logs at once.
#pragma once

#include <cstddef>
#include <functional>

namespace orvane::cli {

// Runs task(0) ... task(count - 1), each once, on at most `workers` threads, the calling one
// included, and returns when every task has ended. Tasks are handed out in index order as
// workers come free. With no thread to spare the tasks run on fewer, at worst on the calling
// thread alone. `task` must not throw.
void RunPool(size_t count, size_t workers, const std::function<void(size_t index)>& task);

}  // namespace orvane::cli
