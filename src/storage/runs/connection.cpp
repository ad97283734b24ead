/*
 * Opens a database in existing mode and hands on the connection or error.
 */
#include "storage/runs/connection.h"

namespace qm::storage::runs {

Result<sqlite::Connection> open_conn(const std::filesystem::path& db_path) {
  return sqlite::Connection::open(db_path, sqlite::OpenMode::existing);
}

}  // namespace qm::storage::runs
