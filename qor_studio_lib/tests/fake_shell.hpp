#pragma once
// An in-memory window shell for start-up and dispatch tests.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_shell.hpp"

namespace qor::testing {

class FakeWindow final : public shell::Window {
 public:
  // The URL starts as the window's start_url, and only a successful navigate changes it.
  explicit FakeWindow(shell::WindowOptions o) : options(std::move(o)), url(options.start_url), title_(options.title) {}

  const std::string& label() const override { return options.label; }
  std::optional<std::string> current_url() const override { return url; }
  // The call is logged before navigate_ok is checked, so a refused navigation still shows in calls
  // while url stays unchanged.
  bool navigate(std::string_view u) override {
    calls.push_back("navigate " + std::string(u));
    if (!navigate_ok) return false;
    url = std::string(u);
    return true;
  }
  // shown_html is stored even when the call reports failure, so a refused error page is still
  // visible to the test.
  bool navigate_to_string(std::string_view html) override {
    calls.push_back("navigate_to_string");
    shown_html = std::string(html);
    return navigate_to_string_ok;
  }
  void set_title(std::string_view t) override { title_ = std::string(t); }
  std::string title() const override { return title_; }
  void run_script(std::string_view script) override { scripts.emplace_back(script); }
  // Completes at once, always with success and the text "null".
  void evaluate(std::string_view, std::function<void(bool, std::string)> done) override { done(true, "null"); }
  // Three outcomes: false when clear_issued is off, an immediate done(true) when
  // complete_clear_at_once is set, or done stored in pending_clear for the test to call later with
  // a chosen result.
  bool clear_service_workers(std::string_view origin, std::function<void(bool)> done) override {
    calls.push_back("clear " + std::string(origin));
    if (!clear_issued) return false;
    if (complete_clear_at_once) {
      done(true);
      return true;
    }
    pending_clear = std::move(done);
    return true;
  }
  void close() override { closed = true; }
  void on_load_finished(std::function<void(const std::string&)>) override {}

  shell::WindowOptions options;
  std::optional<std::string> url;
  std::string title_;
  std::vector<std::string> calls;
  std::vector<std::string> scripts;
  std::string shown_html;
  bool navigate_ok = true, navigate_to_string_ok = true, clear_issued = true, closed = false;
  bool complete_clear_at_once = false;
  std::function<void(bool)> pending_clear;
};

class FakeShell final : public shell::WindowShell {
 public:
  core::AppOriginKind app_origin_kind() const override { return origin_kind; }
  void set_app_scheme_handler(std::function<bundle::Response(const bundle::Request&)> h) override {
    scheme = std::move(h);
  }
  void set_command_channel(std::function<void(shell::Window&, std::string, shell::Reply)> h) override {
    channel = std::move(h);
  }
  void set_document_start_script(std::string s) override { start_script = std::move(s); }
  // Returns create_error when set; otherwise the new window completes clears at once, so start-up
  // navigation goes ahead without the test calling pending_clear.
  std::variant<shell::Window*, std::string> create_window(const shell::WindowOptions& o) override {
    if (create_error) return *create_error;
    windows.push_back(std::make_unique<FakeWindow>(o));
    windows.back()->complete_clear_at_once = true;
    return static_cast<shell::Window*>(windows.back().get());
  }
  // Posted tasks never run here, only in drain, which run also calls.
  void post(std::function<void()> task) override { queue.push_back(std::move(task)); }
  // could_not_start is returned before setup runs, and a setup error returns before the queue is
  // drained or during_run is called.
  shell::RunResult run(std::function<std::optional<std::string>()> setup) override {
    if (!can_start) return {shell::RunResult::Status::could_not_start, {}};
    if (auto e = setup()) return {shell::RunResult::Status::setup_failed, *e};
    drain();
    if (during_run) during_run(*this);
    return {shell::RunResult::Status::exited, {}};
  }
  // Counts each call and closes every window, which the update hand-off test checks.
  void before_exit() override {
    ++before_exit_calls;
    for (auto& w : windows) w->close();
  }
  // Loops until the queue is empty, so a task posted by a running task also runs in the same
  // drain.
  void drain() {
    while (!queue.empty()) {
      auto t = std::move(queue.front());
      queue.pop_front();
      t();
    }
  }

  std::function<bundle::Response(const bundle::Request&)> scheme;
  std::function<void(shell::Window&, std::string, shell::Reply)> channel;
  std::string start_script;
  std::vector<std::unique_ptr<FakeWindow>> windows;
  std::deque<std::function<void()>> queue;
  std::optional<std::string> create_error;
  bool can_start = true;
  int before_exit_calls = 0;
  core::AppOriginKind origin_kind = core::AppOriginKind::QorScheme;
  std::function<void(FakeShell&)> during_run;
};

}  // namespace qor::testing
