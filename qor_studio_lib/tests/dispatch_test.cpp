/*
 * Exercises the command dispatcher, the message router in front of it and the main-window event
 * sink, using a fake main-thread queue and a two-thread worker pool. Synchronous commands and
 * IPC-level refusals call the settle callback before dispatch returns. Asynchronous ones run on
 * the pool and post their result through MainQueue, which the test runs with run_one. The router
 * tests check that platform queries answer only the "main" window on the app origin, that nesting
 * depth is bounded by kMaxDepth, and that malformed messages still get an ok:false reply.
 * MainWindowEvents is checked to post each delivery to the shell and to run a script only while
 * the window shows the app origin.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.hpp"
#include "config/app_config.hpp"
#include "fake_shell.hpp"
#include "qor/json_input.hpp"
#include "shell/bridge.hpp"
#include "shell/main_window_events.hpp"
#include "studio_updater/state.hpp"

namespace {

using nlohmann::json;
using qor::commands::Caller;
using qor::commands::Outcome;

// Discards every event, so the dispatcher tests observe results only through the settle callback.
class NullEvents final : public qor::commands::EventSink {
 public:
  void emit(std::string_view, const qor::commands::Json&) override {}
};

// A main thread stand-in: posted tasks wait until the test runs them.
class MainQueue {
 public:
  // Records the posting thread with each task so a test can show the result came from a pool
  // thread; notify_all wakes a run_one that is waiting for work.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    poster_ = std::this_thread::get_id();
    ready_.notify_all();
  }
  void run_one() {
    std::unique_lock lock(mutex_);
    // Fails the test after ten seconds instead of hanging when no task is ever posted.
    ASSERT_TRUE(ready_.wait_for(lock, std::chrono::seconds(10), [this] { return !tasks_.empty(); }));
    auto task = std::move(tasks_.front());
    tasks_.erase(tasks_.begin());
    // The lock is released before the task runs, so a task that posts again does not block on
    // mutex_.
    lock.unlock();
    task();
  }
  std::thread::id poster() {
    std::lock_guard lock(mutex_);
    return poster_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::function<void()>> tasks_;
  // Only the most recent poster is kept; each post overwrites it.
  std::thread::id poster_;
};

class DispatchTest : public ::testing::Test {
 protected:
  studio_updater::State state;
  NullEvents events;
  MainQueue main;
  qor::commands::WorkerPool pool{2};
  // state, events, main and pool are declared before dispatcher, so they are built before it and
  // outlive it; the post hook sends main-thread work into MainQueue.
  qor::commands::Dispatcher dispatcher{{state, events}, [this](auto task) { main.post(std::move(task)); }, pool};
  const Caller app_main{"main", "qor://localhost/"};
};

TEST_F(DispatchTest, SynchronousCommandsSettleAtOnce) {
  std::optional<Outcome> got;
  dispatcher.dispatch("desktop_factory_cabinet_open", {{"organization", 0}}, app_main,
                      [&](const Outcome& o) { got = o; });
  // got is already set because a synchronous command settles inside dispatch itself, with no queue
  // to run.
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, Outcome::Kind::rejected);
  EXPECT_EQ(got->value, "desktop_qor_unavailable");
  EXPECT_EQ(got->reply_text(), R"({"ok":false,"error":"desktop_qor_unavailable"})");
}

TEST_F(DispatchTest, CallerCheckReachesTheBehaviour) {
  std::optional<Outcome> got;
  // The label differs from "main" only in case; the command still runs and refuses with its own
  // "store" error, so the caller check lives in the behaviour.
  dispatcher.dispatch("remembered_session_read", {{"window", "main"}}, {"Main", "qor://localhost/"},
                      [&](const Outcome& o) { got = o; });
  ASSERT_TRUE(got);
  EXPECT_EQ(got->kind, Outcome::Kind::rejected);
  EXPECT_EQ(got->value, "store");
}

TEST_F(DispatchTest, AsynchronousCommandsRunOnThePoolAndSettleOnTheMainThread) {
  std::optional<Outcome> got;
  std::thread::id settled_on;
  dispatcher.dispatch("desktop_update_check", json::object(), {"main", "https://app.qorstudio.ru/"},
                      [&](const Outcome& o) {
                        got = o;
                        settled_on = std::this_thread::get_id();
                      });
  // Nothing has been run from MainQueue yet, so an asynchronous result cannot have settled.
  EXPECT_FALSE(got);  // the dispatch returned before the command ran
  // Runs the settle task that the pool thread posted, here on the test thread.
  main.run_one();
  ASSERT_TRUE(got);
  // The task was posted from a thread other than the test thread, so the command ran on the pool.
  EXPECT_NE(main.poster(), std::this_thread::get_id());  // the result came from a pool thread
  EXPECT_EQ(settled_on, std::this_thread::get_id());
  EXPECT_EQ(got->kind, Outcome::Kind::rejected);
  EXPECT_EQ(got->value, "update_unavailable");
}

TEST_F(DispatchTest, IpcLayerRefusesBeforeTheCommandRuns) {
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"desktop_update_download", json::object()},
           {"desktop_factory_cabinet_open", {{"organization", -1}}},
           {"no_such_command", json::object()}}) {
    std::optional<Outcome> got;
    dispatcher.dispatch(command, args, app_main, [&](const Outcome& o) { got = o; });
    // Each case is refused before any behaviour runs, so got is set at once even for a command
    // that would otherwise go to the pool; the message names the command and becomes the reply's
    // error text unchanged.
    ASSERT_TRUE(got) << command;  // refused at once, even for an asynchronous command
    EXPECT_EQ(got->kind, Outcome::Kind::ipc_error) << command;
    EXPECT_NE(got->message.find(command), std::string::npos) << got->message;
    EXPECT_EQ(json::parse(got->reply_text())["error"], got->message);
  }
}

TEST_F(DispatchTest, RouterAnswersPlatformQueriesOnlyForTheMainWindowOnTheAppOrigin) {
  // The router reads the built-in config for the qor-scheme app origin and forwards invoke
  // messages to the dispatcher above.
  qor::shell::MessageRouter router(qor::config::built_in(qor::core::AppOriginKind::QorScheme), dispatcher);
  // Sends the message as JSON text and returns the parsed reply, or a null JSON value if the
  // router never replied, which the EXPECT also flags.
  auto ask = [&](const Caller& caller, const json& message) {
    std::optional<json> reply;
    router.on_message(caller, message.dump(), [&](std::string text) { reply = json::parse(text); });
    EXPECT_TRUE(reply);
    return reply.value_or(json());
  };
  const json version = ask(app_main, {{"kind", "app_version"}});
  EXPECT_EQ(version, json({{"ok", true},
                           {"value", {{"name", "QOR STUDIO"}, {"version", "0.1.32"}, {"identifier", "ru.qorstudio.desktop"}}}}));
  EXPECT_EQ(ask(app_main, {{"kind", "listen"}, {"event", "studio-update-progress"}}), json({{"ok", true}, {"value", nullptr}}));

  // Each stranger differs from app_main in one way: a loopback http origin, another label, no
  // origin at all, or the http form of the app host, which is not the app origin for this
  // qor-scheme config.
  for (const Caller& stranger : {Caller{"main", "http://127.0.0.1:8765/"}, Caller{"other", "qor://localhost/"},
                                 Caller{"main", std::nullopt}, Caller{"main", "http://qor.localhost/"}}) {
    EXPECT_EQ(ask(stranger, {{"kind", "app_version"}})["ok"], false);
    EXPECT_EQ(ask(stranger, {{"kind", "listen"}, {"event", "studio-update-progress"}})["ok"], false);
    // Commands reach their behaviour, which refuses with its own word.
    EXPECT_EQ(ask(stranger, {{"kind", "invoke"}, {"command", "desktop_studio_open"}, {"args", {{"code", "X"}}}}),
              json({{"ok", false}, {"error", "desktop_studio_unavailable"}}));
  }
  // Nesting: at the limit a message is read; one level deeper, or a million, is malformed.
  const auto nested = [](std::size_t depth) {
    // For depth d the deepest value sits at d + 2 levels, since the outer object and args add one
    // level each, so limit - 2 reaches exactly kMaxDepth levels.
    return R"({"kind":"invoke","command":"desktop_studio_open","args":{"code":"X","deep":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  const std::size_t limit = qor::json_input::kMaxDepth;
  // At kMaxDepth levels the message is read and the behaviour refuses; one level more, and a
  // million levels, both give the malformed reply.
  for (const auto& [depth, reply] :
       std::vector<std::pair<std::size_t, json>>{{limit - 2, {{"ok", false}, {"error", "desktop_studio_unavailable"}}},
                                                 {limit - 1, {{"ok", false}, {"error", "malformed bridge message"}}},
                                                 {1'000'000, {{"ok", false}, {"error", "malformed bridge message"}}}}) {
    std::optional<json> got;
    // An "other" caller still reaches the behaviour for invoke, so the accepted case answers with
    // the behaviour's own error.
    router.on_message(Caller{"other", "qor://localhost/"}, nested(depth), [&](std::string text) { got = json::parse(text); });
    EXPECT_EQ(got, reply) << depth;
  }
  // Non-JSON text, a non-object, a non-string kind, an invoke without a command and an unknown
  // kind must each still produce a reply, with ok false.
  for (const std::string bad : {"not json", "[]", R"({"kind":1})", R"({"kind":"invoke"})", R"({"kind":"shutdown"})"}) {
    std::optional<json> reply;
    router.on_message(app_main, bad, [&](std::string text) { reply = json::parse(text); });
    ASSERT_TRUE(reply) << bad;
    EXPECT_EQ((*reply)["ok"], false) << bad;
  }
}

}  // namespace

namespace {

TEST(MainWindowEvents, DeliveredOnTheMainThreadOnlyWhileTheAppOriginIsShown) {
  qor::testing::FakeShell shell;
  qor::shell::WindowOptions options;
  options.label = "main";
  qor::testing::FakeWindow window(options);
  qor::shell::MainWindowEvents events;
  events.attach(&shell, &qor::config::built_in(qor::core::AppOriginKind::QorScheme));
  events.set_window(&window);

  const std::vector<std::pair<std::string, bool>> pages = {
      {"qor://localhost/planning", true},
      {"http://127.0.0.1:8765/", false},
      {"about:blank", false},
      {"https://qor.localhost/", false},  // a loopback web server on this backend
      {"qor://localhost/", true},
  };
  for (const auto& [url, delivered] : pages) {
    window.url = url;
    window.scripts.clear();
    // emit runs on another thread, joined before the checks, so the delivery must be posted to the
    // shell rather than run there.
    std::thread([&] { events.emit("studio-update-progress", {{"generation", 2}}); }).join();
    EXPECT_TRUE(window.scripts.empty()) << url;  // nothing runs off the main thread
    // Runs the posted delivery; the URL is checked at that point, so only app-origin pages receive
    // a script.
    shell.drain();
    EXPECT_EQ(window.scripts.size(), delivered ? 1u : 0u) << url;
  }
  EXPECT_EQ(window.scripts.at(0), qor::shell::event_delivery_script("studio-update-progress", {{"generation", 2}}));
}

}  // namespace
