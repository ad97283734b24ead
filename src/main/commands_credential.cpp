// Provider key commands. They take neither the open-capsule state nor the application handle, so
// they work while no capsule is open or the state is poisoned.
#include "main/commands.h"
#include "services/credentials.h"

namespace qm::commands {

std::vector<CommandRow> credential_command_rows() {
  namespace credentials = services::credentials;
  return {
      command("get_provider_credential", &credentials::get_provider, {"providerId"}),
      command("set_provider_credential", &credentials::set_provider, {"providerId", "secret"}),
      command("clear_provider_credentials", &credentials::clear_providers, {"providerIds"}),
      command("get_credential_store_status", &credentials::store_status, {}),
  };
}

}  // namespace qm::commands
