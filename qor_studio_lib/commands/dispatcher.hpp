#pragma once
// Dispatch of command calls: synchronous commands run at once on the calling
// (main) thread; asynchronous ones run on a small worker pool and are settled
// back on the main thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_table.hpp"

namespace qor::commands {

// How a call ended: a JSON result, a rejection with an error word, or the IPC
// layer's own refusal (unknown command, bad arguments) with a message.
struct Outcome {
  enum class Kind { result, rejected, ipc_error };
  Kind kind = Kind::result;
  Json value;            // result, or the error word as a JSON string
  std::string message;   // ipc_error only

  // The reply the bridge reads: {"ok":true,"value":...} or {"ok":false,"error":...}.
  std::string reply_text() const;
};

using Settle = std::function<void(const Outcome&)>;
using PostToMain = std::function<void(std::function<void()>)>;

// A fixed number of threads, started with the first task.
class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  unsigned size_;
  std::vector<std::thread> threads_;
};

class Dispatcher {
 public:
  Dispatcher(ShellServices services, PostToMain post_to_main, WorkerPool& pool);

  // Main thread. `settle` is called exactly once, always on the main thread:
  // at once for synchronous commands and refusals, later for asynchronous ones.
  void dispatch(const std::string& command, const nlohmann::json& args, const Caller& caller, Settle settle);

 private:
  ShellServices services_;
  PostToMain post_to_main_;
  WorkerPool& pool_;
};

}  // namespace qor::commands
