/*
 * Opens a connection for each call, loads the health figures over it and releases it on return.
 */
#include "services/memory.h"

#include "storage/sqlite.h"

namespace qm::services::memory {

Result<repositories::memory::MemoryHealthExport> health(const std::filesystem::path& db_path) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path));
  return repositories::memory::load_health(conn);
}

}  // namespace qm::services::memory
