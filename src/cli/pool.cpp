/*
 * Workers draw indices from one shared atomic counter until it passes the count.
 */
#include "cli/pool.h"

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace orvane::cli {

void RunPool(size_t count, size_t workers, const std::function<void(size_t index)>& task) {
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) task(i);
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the caller works too: 0 or 1 workers start no thread.
  for (size_t j = 1; j < workers; ++j) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  worker();
  for (auto& t : pool) t.join();
}

}  // namespace orvane::cli
