#include "support/capsule_db.h"

#include <stdexcept>

#include "storage/db/init_db.h"
#include "support/test_support.h"

namespace qm::testing {
namespace {

// Creating the schema costs one disk sync per statement, so it is built once per test process and
// each caller gets a byte copy of that database.
const std::filesystem::path& template_db() {
  static TempDir dir;
  static const std::filesystem::path path = [] {
    auto p = dir / "template.db";
    auto status = storage::db::init_db(p);
    if (!status.ok()) throw std::runtime_error("init_db: " + status.error());
    return p;
  }();
  return path;
}

}  // namespace

std::filesystem::path make_capsule_db(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto path = dir / "capsule.db";
  std::filesystem::copy_file(template_db(), path, std::filesystem::copy_options::overwrite_existing);
  return path;
}

}  // namespace qm::testing
