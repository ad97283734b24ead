#include "storage/db/init_db.h"

#include <string>

#include "storage/db/migrations.h"
#include "storage/db/schema_sql.h"
#include "storage/sqlite.h"

namespace qm::storage::db {
namespace {

// The base script: the 23 tables and 32 indexes every capsule starts from, in creation order.
const std::string& base_schema_script() {
  using namespace sql;
  static const std::string script = [] {
    std::string s;
    for (const char* part :
         {kProjects, kThreads, kSessions, kMessages, kProjectMessageRefs, kCurations, kSettings, kAnnotations,
          kMemoryFragments, kRuns, kThreadSourcesAndAssets, kRunIndexesLogsSources, kRunGroups, kMemoryProposals,
          kSavedMemoryItems, kSavedMemoryDecisions, kSavedMemoryEmbeddings}) {
      s += part;
    }
    return s;
  }();
  return script;
}

}  // namespace

Status init_db(const std::filesystem::path& db_path) {
  QM_TRY(auto conn, sqlite::Connection::open(db_path, sqlite::OpenMode::create_if_missing));
  QM_CHECK(conn.exec("PRAGMA foreign_keys = ON;"));
  QM_CHECK(conn.exec(base_schema_script()));
  QM_CHECK(conn.exec(sql::kSchemaMigrations));
  for (const auto& migration : migrations()) QM_CHECK(run_migration(conn, migration.id, migration.body));
  // After the migrations, since some of these tables only exist once they ran.
  QM_CHECK(conn.exec(sql::kForeignKeyIndexes));
  QM_CHECK(conn.exec(sql::kThreadListIndex));
  QM_CHECK(conn.exec(sql::kFulltextChanges));
  return {};
}

}  // namespace qm::storage::db
