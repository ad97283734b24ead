// The command table as the window runs it, on a capsule database that counts as open, for the
// benchmarks: each call's reply is the command's value, or the run stops with its error.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capsule/runtime_state.h"
#include "config/app_handle.h"
#include "core/json.h"
#include "core/time.h"
#include "main/commands.h"
#include "main/dispatch.h"

namespace qm::bench {

inline double ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class Driver {
 public:
  explicit Driver(const std::filesystem::path& db) : app_(resolve_app_handle()), ctx_{state_, app_} {
    auto held = state_.lock();
    if (!held.ok()) throw std::runtime_error(held.error());
    (*held)->path = db;
    (*held)->opened_at = now_utc();
  }

  json::Json call(const std::string& name, const json::Json& args = json::Json::object()) {
    const std::string reply =
        commands::dispatch_request_text(commands::app_command_table(),
                                        json::dump_compact(json::Json{{"cmd", name}, {"args", args}}), ctx_);
    auto parsed = json::parse(reply);
    if (!parsed.ok() || !parsed->contains("ok")) throw std::runtime_error(name + ": " + reply.substr(0, 300));
    return (*parsed)["ok"];
  }

  // Milliseconds per call.
  std::vector<double> time(int calls, const std::function<void(int)>& one) {
    std::vector<double> out;
    for (int i = 0; i < calls; ++i) {
      auto start = std::chrono::steady_clock::now();
      one(i);
      out.push_back(ms_since(start));
    }
    return out;
  }

 private:
  capsule::SharedCapsuleState state_;
  AppHandle app_;
  commands::CommandContext ctx_;
};

}  // namespace qm::bench
