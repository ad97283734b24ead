// The quality loop: frozen evaluation suite versions, quality-gate reports and correction
// candidates of failed evaluation answers.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/result.h"
#include "storage/training/records.h"

namespace qm::storage::training {

// Needs a label that is not blank and a JSON array with at least one case; the version number is
// assigned per label.
Result<EvalSuiteVersionRow> create_eval_suite_version(const std::filesystem::path& db_path,
                                                      CreateEvalSuiteVersionRequest req);
Result<std::vector<EvalSuiteVersionRow>> list_eval_suite_versions(const std::filesystem::path& db_path,
                                                                  std::optional<int64_t> limit);
// Fails when the suite version or a named experiment does not exist, or when "deploy" is requested
// for a gate that did not pass.
Result<QualityGateReportRow> create_quality_gate_report(const std::filesystem::path& db_path,
                                                        CreateQualityGateReportRequest req);
Result<std::vector<QualityGateReportRow>> list_quality_gate_reports(const std::filesystem::path& db_path,
                                                                    std::optional<int64_t> limit);
// Calling this again for the same eval_result_id updates the notes of the existing candidate and
// returns that row.
Result<EvalCorrectionRow> create_eval_correction(const std::filesystem::path& db_path, CreateEvalCorrectionRequest req);
// Returns at most 1000 rows, highest id first.
Result<std::vector<EvalCorrectionRow>> list_eval_corrections(const std::filesystem::path& db_path);

}  // namespace qm::storage::training
