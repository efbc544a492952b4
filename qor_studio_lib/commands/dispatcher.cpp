/*
 * Turns a command name and JSON arguments into one Outcome for the caller's settle callback.
 * dispatch decodes first, so unknown names and bad arguments settle at once as ipc_error. A
 * decoded call then runs either inline on the main thread or as a task on the WorkerPool, whose
 * result is posted back through post_to_main. run_call is the one place that turns execute's
 * CommandResult, or any exception it throws, into an Outcome, and reply_text serialises that
 * Outcome for the bridge.
 */
#include "commands/dispatcher.hpp"

#include <exception>
#include <memory>

namespace qor::commands {
namespace {

// Any exception escaping a command becomes an ipc_error naming the command, so a failing behaviour
// still settles. spec is non-null here because only a successful decode produces a call.
Outcome run_call(DecodedCall& call, const Caller& caller, ShellServices& services) {
  try {
    CommandResult r = execute(call, caller, services);
    if (r.ok) return {Outcome::Kind::result, std::move(r.value), {}};
    return {Outcome::Kind::rejected, std::move(r.value), {}};
  } catch (const std::exception& e) {
    return {Outcome::Kind::ipc_error, nullptr, "command " + std::string(call.spec->name) + " failed: " + e.what()};
  } catch (...) {
    return {Outcome::Kind::ipc_error, nullptr, "command " + std::string(call.spec->name) + " failed"};
  }
}

}  // namespace

std::string Outcome::reply_text() const {
  Json reply;
  switch (kind) {
    case Kind::result: reply = {{"ok", true}, {"value", value}}; break;
    case Kind::rejected: reply = {{"ok", false}, {"error", value}}; break;
    case Kind::ipc_error: reply = {{"ok", false}, {"error", message}}; break;
  }
  // Output is compact. The replace handler turns invalid UTF-8 inside strings into U+FFFD instead
  // of letting dump throw.
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A request for zero threads still gets one, so a submitted task always has a worker.
WorkerPool::WorkerPool(unsigned threads) : size_(threads == 0 ? 1 : threads) {}

// stopping_ is set under the lock so no waiting worker misses the change. Workers keep taking
// tasks until the queue is empty and then return, and join waits for that.
WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // Threads start with the first task, so start-up creates none.
    if (threads_.empty()) {
      for (unsigned i = 0; i < size_; ++i) threads_.emplace_back([this] { work(); });
    }
  }
  ready_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Reached only when stopping_ ended the wait, since the wait predicate is otherwise
      // satisfied only by a queued task.
      if (tasks_.empty()) return;  // stopping and drained
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The task runs outside the lock so other workers can take tasks meanwhile.
    task();
  }
}

Dispatcher::Dispatcher(ShellServices services, PostToMain post_to_main, WorkerPool& pool)
    : services_(services), post_to_main_(std::move(post_to_main)), pool_(pool) {}

void Dispatcher::dispatch(const std::string& command, const nlohmann::json& args, const Caller& caller, Settle settle) {
  auto decoded = decode_call(command, args);
  if (auto* error = std::get_if<DecodeError>(&decoded)) {
    settle({Outcome::Kind::ipc_error, nullptr, error->message});
    return;
  }
  DecodedCall call = std::get<DecodedCall>(std::move(decoded));
  if (call.spec->runs == Runs::main_thread) {
    settle(run_call(call, caller, services_));
    return;
  }
  // The whole request moves into the task; the result comes back to the main thread.
  auto shared_settle = std::make_shared<Settle>(std::move(settle));
  pool_.submit([services = services_, post = post_to_main_, call, caller, shared_settle]() mutable {
    auto outcome = std::make_shared<Outcome>(run_call(call, caller, services));
    post([shared_settle, outcome] { (*shared_settle)(*outcome); });
  });
}

}  // namespace qor::commands
