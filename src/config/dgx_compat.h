// The DGX compatibility step: before GTK and WebKitGTK initialise, switch them to software
// rendering on X11 on NVIDIA DGX Spark systems (recognised from their hardware identification),
// or wherever the user asks for it. Never fails: unreadable files and unusable values count as
// empty or unset.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace qm::config::dgx_compat {

inline constexpr const char* kEnvironmentSwitch = "QUILLMERE_DGX_COMPAT";

struct HardwareFiles {
  std::filesystem::path tegra_release = "/etc/nv_tegra_release";
  std::filesystem::path product_name = "/sys/class/dmi/id/product_name";
};

// What the step reads of the process, so tests can stand in for it.
class Environment {
 public:
  virtual ~Environment() = default;
  // The raw value, or nothing when the variable is absent.
  virtual std::optional<std::string> get(const char* name) const = 0;
  virtual void set(const char* name, const char* value) = 0;
};

// The process's own environment.
Environment& process_environment();

// The process's command line, the program path included, as raw bytes.
std::vector<std::string> process_arguments();

struct Decision {
  bool on = false;
  std::string reason;  // empty when off
};

struct Inputs {
  std::vector<std::string> arguments;
  std::optional<std::string> switch_value;  // QUILLMERE_DGX_COMPAT, unset when absent or not UTF-8
  std::string tegra_release;                // empty when missing, unreadable or not UTF-8
  std::string product_name;
};

Inputs read_inputs(std::vector<std::string> arguments, const Environment& env, const HardwareFiles& files);

Decision decide(const Inputs& inputs);

// Decides, sets the variables that are absent, writes the notice; returns whether the mode is on.
bool apply(std::vector<std::string> arguments, Environment& env, const HardwareFiles& files, std::ostream& err);

// The step as start-up runs it: this process's command line, environment, hardware and stderr.
bool apply_before_shell_startup();

}  // namespace qm::config::dgx_compat
