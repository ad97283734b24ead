// Where the improvement lifecycle bar goes once it exists; it takes the host's refresh key.
export function ImproveLifecycleBar(_props: { refreshKey: string }) {
  return null;
}
