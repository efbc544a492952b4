// Test automation over a unix socket (local-service builds only).
#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "destinations/launcher.hpp"
#include "qor/json_input.hpp"
#include "shell/automation.hpp"
#include "shell/startup.hpp"
#include "studio_updater/handoff.hpp"

namespace qor::shell {
namespace {

// Declared ahead so that Client can point back to the automation that owns it.
class SocketAutomation;

// One connected test client.
struct Client {
  // The read callback uses this to route each line to handle() and then back to read_next().
  SocketAutomation* owner = nullptr;
  // Held through a reference taken in accept().
  GSocketConnection* connection = nullptr;
  // A line reader over the connection's input stream, created in accept().
  GDataInputStream* input = nullptr;
  GOutputStream* output = nullptr;
  // Cleared when a read returns no line or a write fails. After that, write_line() drops every
  // message for this client.
  bool open = true;
};

class SocketAutomation final : public Automation {
 public:
  SocketAutomation(std::string path, Window& main, WindowShell& shell)
      : path_(std::move(path)), main_(main), shell_(shell) {}

  // Stops the listener if start() created one. The socket file at path_ is unlinked either way.
  ~SocketAutomation() override {
    if (service_) {
      g_socket_service_stop(service_);
      g_object_unref(service_);
    }
    ::unlink(path_.c_str());
  }

  // Returns nullopt when listening succeeds, or the error text when it fails. On success it also
  // hooks page-load events and installs both reporting launchers, so browser opens and installer
  // hand-offs from then on are sent to the connected clients instead of the system.
  std::optional<std::string> start() {
    service_ = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(path_.c_str());
    GError* error = nullptr;
    const gboolean ok = g_socket_listener_add_address(G_SOCKET_LISTENER(service_), address, G_SOCKET_TYPE_STREAM,
                                                      G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    if (!ok) {
      // A failure that sets no GError still yields a message.
      std::string message = error ? error->message : "cannot listen";
      if (error) g_error_free(error);
      return message;
    }
    // The + turns the captureless lambda into a plain function pointer, and `this` travels as the
    // signal's user data. Returning TRUE marks the connection as handled.
    g_signal_connect(service_, "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer self) -> gboolean {
                       static_cast<SocketAutomation*>(self)->accept(connection);
                       return TRUE;
                     }),
                     this);
    g_socket_service_start(service_);

    // Each finished page load is broadcast to every client as a load event carrying its URL.
    main_.on_load_finished([this](const std::string& url) { broadcast({{"event", "load"}, {"url", url}}); });
    // Nothing leaves the program during a test: every address it would open
    // in the browser is reported to the test instead.
    class Reporter final : public qor::destinations::Launcher {
     public:
      explicit Reporter(SocketAutomation& owner) : owner_(owner) {}
      // Always reports acceptance, so the destination commands treat the open as a success.
      bool open(const std::string& address) override {
        owner_.report_launch("browser", address);
        return true;
      }

     private:
      SocketAutomation& owner_;
    };
    qor::destinations::set_launcher(std::make_shared<Reporter>(*this));

    // The update hand-off: the installer that would start is reported, then
    // the process ends as it does after a real hand-off.
    class InstallerReporter final : public studio_updater::InstallerLauncher {
     public:
      explicit InstallerReporter(SocketAutomation& owner) : owner_(owner) {}
      void open(const std::filesystem::path& file, const std::string& arguments) override {
        owner_.broadcast({{"event", "open"}, {"kind", "installer"}, {"target", file.string()}, {"arguments", arguments}});
      }
      void exit_process(int status) override {
        owner_.broadcast({{"event", "exit"}, {"status", status}});
        // _Exit ends the process at once, without destructors or atexit handlers, after the exit
        // event has been written.
        std::_Exit(status);
      }

     private:
      SocketAutomation& owner_;
    };
    studio_updater::set_installer_launcher(std::make_shared<InstallerReporter>(*this));
    return std::nullopt;
  }

  void report_launch(std::string_view kind, const std::string& target) {
    // The event is built now and sent from a task posted to the shell, not from inside the command
    // that asked to open.
    shell_.post([this, event = nlohmann::json{{"event", "open"}, {"kind", std::string(kind)}, {"target", target}}] {
      broadcast(event);
    });
  }

 private:
  // Stores the Client in clients_, which this file never erases from. The raw pointer given to the
  // read callbacks therefore stays valid for as long as the automation lives.
  void accept(GSocketConnection* connection) {
    auto client = std::make_unique<Client>();
    client->owner = this;
    client->connection = G_SOCKET_CONNECTION(g_object_ref(connection));
    client->input = g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection)));
    client->output = g_io_stream_get_output_stream(G_IO_STREAM(connection));
    // The Client lives on the heap, so this pointer survives moving the unique_ptr into the list.
    Client* c = client.get();
    clients_.push_back(std::move(client));
    read_next(c);
  }

  // Asks for one line at a time, and the callback requests the next line only after handling the
  // current one. Requests from one client are therefore dispatched in order. A null line, from end
  // of stream or an error, closes the client and stops reading.
  void read_next(Client* c) {
    g_data_input_stream_read_line_async(
        c->input, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* c = static_cast<Client*>(data);
          gsize length = 0;
          GError* error = nullptr;
          char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, &error);
          if (!line) {
            if (error) g_error_free(error);
            c->open = false;
            return;
          }
          // The length from GIO is used, so a line containing NUL bytes is kept whole.
          std::string text(line, length);
          g_free(line);
          c->owner->handle(c, text);
          c->owner->read_next(c);
        },
        c);
  }

  static void write_line(Client* c, const nlohmann::json& message) {
    if (!c->open) return;
    // Writes compact JSON, one message per line. Invalid UTF-8 in strings is replaced rather than
    // throwing.
    const std::string line = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // A failed write closes the client, so later broadcasts skip it.
    if (!g_output_stream_write_all(c->output, line.data(), line.size(), nullptr, nullptr, nullptr)) c->open = false;
  }

  void broadcast(const nlohmann::json& message) {
    for (auto& c : clients_) write_line(c.get(), message);
  }

  void handle(Client* c, const std::string& text) {
    const auto request = qor::json_input::parse(text);
    if (request.is_discarded() || !request.is_object()) {
      write_line(c, {{"ok", false}, {"error", "not a JSON object"}});
      return;
    }
    // Each reply carries the request's `id`, or null when it is absent, so the client can match
    // answers that arrive later, as eval answers do.
    const nlohmann::json id = request.value("id", nlohmann::json());
    const std::string op = request.value("op", "");
    // Captures `c` and `id` by value, so the answer can still be sent after handle() returns, as
    // eval's callback does.
    auto answer = [c, id](bool ok, nlohmann::json value) {
      if (ok) {
        write_line(c, {{"id", id}, {"ok", true}, {"value", std::move(value)}});
      } else {
        write_line(c, {{"id", id}, {"ok", false}, {"error", std::move(value)}});
      }
    };
    if (op == "eval") {
      main_.evaluate(request.value("script", ""), [answer](bool ok, std::string result) {
        if (!ok) return answer(false, result);
        auto value = qor::json_input::parse(result);
        // A result that is not valid JSON is answered as null.
        answer(true, value.is_discarded() ? nlohmann::json() : value);
      });
    } else if (op == "url") {
      const auto url = main_.current_url();
      answer(true, url ? nlohmann::json(*url) : nlohmann::json());
    } else if (op == "startup") {
      const auto served = first_document_served_unix_ns();
      answer(true, served ? nlohmann::json{{"firstDocumentServedUnixNs", served}} : nlohmann::json());
    } else if (op == "title") {
      answer(true, main_.title());
    } else if (op == "navigate") {
      // The boolean from navigate decides ok. The value or error sent is null.
      answer(main_.navigate(request.value("url", "")), nullptr);
    } else if (op == "close") {
      answer(true, nullptr);
      // The reply is written before the close is posted, so the client receives it before the
      // window goes.
      shell_.post([this] { main_.close(); });
    } else {
      answer(false, "unknown op " + op);
    }
  }

  std::string path_;
  Window& main_;
  WindowShell& shell_;
  GSocketService* service_ = nullptr;
  std::list<std::unique_ptr<Client>> clients_;
};

}  // namespace

// Returns the running automation or the listening error text. On failure the object is destroyed
// here, which stops the service and unlinks the socket path; no launcher has been installed at
// that point.
std::variant<std::unique_ptr<Automation>, std::string> start_automation(const std::string& socket_path, Window& main,
                                                                        WindowShell& shell) {
  auto automation = std::make_unique<SocketAutomation>(socket_path, main, shell);
  if (auto error = automation->start()) return *error;
  return std::unique_ptr<Automation>(std::move(automation));
}

}  // namespace qor::shell
