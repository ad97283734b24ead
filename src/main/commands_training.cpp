/*
 * Binds the commands for evaluation corrections and suites, quality gate reports, training
 * experiments, snapshots and saved training state to storage::training.
 */
#include "main/commands.h"
#include "storage/training/experiments.h"
#include "storage/training/package.h"
#include "storage/training/quality.h"
#include "storage/training/releases.h"
#include "storage/training/state.h"

namespace qm::commands {

std::vector<CommandRow> training_command_rows() {
  namespace t = storage::training;
  // Each command here has the same name as its function, and the rows stand in alphabetical order,
  // which makes a missing or doubled name easy to spot. Four of the lists take "limit": suite
  // versions, gate reports, experiments and snapshots. Corrections are listed without arguments,
  // and experiment events by "experimentId". Updates name the record's ID beside "req", whereas
  // save_training_state takes only "req" and get_training_state looks up by "stateKey".
  return {
      capsule_command<&t::create_eval_correction>("create_eval_correction", {"req"}),
      capsule_command<&t::create_eval_suite_version>("create_eval_suite_version", {"req"}),
      capsule_command<&t::create_quality_gate_report>("create_quality_gate_report", {"req"}),
      capsule_command<&t::create_training_experiment>("create_training_experiment", {"req"}),
      capsule_command<&t::create_training_snapshot>("create_training_snapshot", {"req"}),
      capsule_command<&t::get_training_snapshot_detail>("get_training_snapshot_detail", {"snapshotId"}),
      capsule_command<&t::get_training_state>("get_training_state", {"stateKey"}),
      capsule_command<&t::list_eval_corrections>("list_eval_corrections"),
      capsule_command<&t::list_eval_suite_versions>("list_eval_suite_versions", {"limit"}),
      capsule_command<&t::list_quality_gate_reports>("list_quality_gate_reports", {"limit"}),
      capsule_command<&t::list_training_experiment_events>("list_training_experiment_events", {"experimentId"}),
      capsule_command<&t::list_training_experiments>("list_training_experiments", {"limit"}),
      capsule_command<&t::list_training_snapshots>("list_training_snapshots", {"limit"}),
      capsule_command<&t::prepare_training_package>("prepare_training_package", {"experimentId"}),
      capsule_command<&t::save_training_state>("save_training_state", {"req"}),
      capsule_command<&t::update_training_experiment>("update_training_experiment", {"experimentId", "req"}),
      capsule_command<&t::update_training_snapshot>("update_training_snapshot", {"snapshotId", "req"}),
  };
}

}  // namespace qm::commands
