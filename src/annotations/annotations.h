// Annotations: notes attached to a project, thread, message, curation or curation item. The kind
// "fragment" marks a memory fragment, which every list here returns too. Annotations have no
// foreign keys: they outlive their targets and keep the project and thread found at creation.
//
// Every function works on the caller's connection; errors are SQLite's texts unless named here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "core/result.h"
#include "repositories/library_rows.h"
#include "storage/sqlite.h"

namespace qm::annotations {

using repositories::AnnotationRow;

// Filters of the global list; a field that is not given filters nothing.
struct ListAnnotationsFilter {
  std::optional<std::string> kind;         // exact match
  std::optional<std::string> target_type;  // exact match
  std::optional<int64_t> project_id;
  std::optional<int64_t> thread_id;
  std::optional<std::string> q;     // substring of title, note or tags (ASCII case ignored)
  std::optional<std::string> tags;  // comma-separated; every piece must occur in the row's tags
  std::optional<int64_t> limit;     // held within 1..1000; 200 when not given
  std::optional<int64_t> offset;    // negative counts as 0
};
QM_RECORD(ListAnnotationsFilter, kind, target_type, project_id, thread_id, q, tags, limit, offset)

// The target must exist ("Thread with id 4 not found", ...); the kind defaults to "annotation".
Result<AnnotationRow> create_annotation(sqlite::Connection& conn, const std::string& target_type, int64_t target_id,
                                        const std::string& title, const std::optional<std::string>& note,
                                        const std::optional<std::string>& tags, const std::optional<std::string>& kind);

// An id that names no row succeeds.
Status delete_annotation(sqlite::Connection& conn, int64_t id);

// One page, newest first. In `q` and `tags`, "%" and "_" act as wildcards; values are bound.
Result<std::vector<AnnotationRow>> list_annotations_global(sqlite::Connection& conn,
                                                           const ListAnnotationsFilter& filter);

// Every annotation of the target (of the kind, when given), newest first, without paging.
Result<std::vector<AnnotationRow>> list_annotations_for_target(sqlite::Connection& conn, const std::string& target_type,
                                                               int64_t target_id,
                                                               const std::optional<std::string>& kind);

}  // namespace qm::annotations
