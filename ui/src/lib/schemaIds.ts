// Identifiers written into the documents the interface builds; readers match on them.
export const SCHEMA_IDS = {
  contextPack: 'context_pack.v1',
  datasetIntegrity: 'quillmere.dataset_integrity.v1',
  trainingDatasetReport: 'quillmere.training_dataset_report.v1',
  trainingDatasetSnapshot: 'quillmere.training_dataset_snapshot.v1',
  trainingResult: 'quillmere.training_result.v1',
  qualityGateReport: 'quillmere.quality_gate_report.v1',
  modelResponseProvenance: 1,
} as const;
