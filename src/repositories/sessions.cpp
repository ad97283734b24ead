#include "repositories/sessions.h"

#include "storage/row_reader.h"

namespace qm::repositories::sessions {

Result<std::vector<SessionRow>> list_sessions_for_thread(sqlite::Connection& conn, int64_t thread_id) {
  return conn.query("SELECT id, thread_id, started_at, title, kind FROM sessions WHERE thread_id = ?1 ORDER BY id DESC",
                    sqlite::read_row<SessionRow>, thread_id);
}

}  // namespace qm::repositories::sessions
