// The improvement lifecycle strip that memory and training pages show under their headers.
// The strip itself belongs to the training-readiness work; until it lands this slot renders
// nothing, and pages already pass the key that tells it to refresh.
export function ImprovementLifecycleBar(_props: { refreshKey: string }) {
  return null;
}
