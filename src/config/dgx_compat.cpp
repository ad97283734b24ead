/*
 * Gathers the command line, one environment variable and two hardware files, and from them decides
 * whether to set the variables that move the web view to software rendering on X11.
 * apply_before_shell_startup feeds the real process to apply, which has read_inputs build an
 * Inputs, passes it to decide and then sets the variables. decide depends on its argument alone,
 * so it can run on made-up values.
 */
#include "config/dgx_compat.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <utility>

#include "core/unicode.h"

namespace qm::config::dgx_compat {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 4> kVariables{{
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
    {"LIBGL_ALWAYS_SOFTWARE", "1"},
    {"GDK_BACKEND", "x11"},
}};

class ProcessEnvironment final : public Environment {
 public:
  std::optional<std::string> get(const char* name) const override {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  }
  // The 1 lets setenv overwrite, so keeping a value already present is up to the caller, as apply
  // does with get.
  void set(const char* name, const char* value) override { ::setenv(name, value, 1); }
};

std::string read_text_or_empty(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  // A zero from fread means either end of file or an error; after an error the partial text is
  // dropped, so it is never matched against.
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || !unicode::is_valid_utf8(text)) return {};
  return text;
}

}  // namespace

Environment& process_environment() {
  static ProcessEnvironment env;
  return env;
}

std::vector<std::string> process_arguments() {
  std::vector<std::string> arguments;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // Each argument ends in a NUL byte, so an empty argument survives as an empty string and the
  // last NUL adds no extra entry.
  std::string argument;
  while (std::getline(in, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

Inputs read_inputs(std::vector<std::string> arguments, const Environment& env, const HardwareFiles& files) {
  Inputs inputs;
  inputs.arguments = std::move(arguments);
  inputs.switch_value = env.get(kEnvironmentSwitch);
  if (inputs.switch_value && !unicode::is_valid_utf8(*inputs.switch_value)) inputs.switch_value.reset();
  inputs.tegra_release = read_text_or_empty(files.tegra_release);
  inputs.product_name = read_text_or_empty(files.product_name);
  return inputs;
}

Decision decide(const Inputs& inputs) {
  bool forced_on = false;
  for (const auto& argument : inputs.arguments) {
    // Returning here makes off win in either order: with --dgx-compat before or after it, the mode
    // stays off.
    if (argument == "--no-dgx-compat") return Decision{};
    if (argument == "--dgx-compat") forced_on = true;
  }
  if (forced_on) return Decision{true, "command-line override"};
  if (inputs.switch_value) {
    // Only a recognised word settles it: " OFF " turns the mode off even on matching hardware,
    // while "maybe" falls through to detection.
    std::string value = unicode::ascii_lower(unicode::trim(*inputs.switch_value));
    if (value == "1" || value == "on" || value == "yes" || value == "true")
      return Decision{true, "environment override"};
    if (value == "0" || value == "no" || value == "off" || value == "false") return Decision{};
  }
  if (unicode::ascii_lower(inputs.tegra_release).find("nvidia gb10") != std::string::npos ||
      unicode::ascii_lower(unicode::trim(inputs.product_name)) == "ms-c931")
    return Decision{true, "DGX Spark hardware detected"};
  return Decision{};
}

bool apply(std::vector<std::string> arguments, Environment& env, const HardwareFiles& files, std::ostream& err) {
  Decision decision = decide(read_inputs(std::move(arguments), env, files));
  if (!decision.on) return false;
  // A variable that is present keeps its value, even an empty one: the user set it on purpose.
  for (const auto& [name, value] : kVariables)
    if (!env.get(name)) env.set(name, value);
  err << "Quillmere: DGX compatibility mode enabled (" << decision.reason << ")\n" << std::flush;
  return true;
}

bool apply_before_shell_startup() {
  return apply(process_arguments(), process_environment(), HardwareFiles{}, std::cerr);
}

}  // namespace qm::config::dgx_compat
