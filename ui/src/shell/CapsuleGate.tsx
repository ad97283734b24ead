// Decides what the content area shows: the capsule load, the onboarding while no capsule is open
// in this session, or the page of the path.
import { useEffect, useRef } from 'react';
import { useLocation } from 'react-router';
import { FirstRunOnboarding } from '../onboarding/FirstRunOnboarding';
import { useCapsuleStore } from '../stores/capsuleStore';
import { useContextStore } from '../stores/contextStore';
import { useWorkStore } from '../stores/workStore';
import { AppFrame } from './AppFrame';
import { AppRoutes } from './AppRoutes';

export type GateView = 'loading' | 'onboarding' | 'routes';

export function gateView(
  state: { initialized: boolean; loading: boolean; capsuleCount: number; activeCapsuleId: string | null },
  pathname: string,
): GateView {
  const { initialized, loading, capsuleCount, activeCapsuleId } = state;
  if (!initialized || (loading && capsuleCount === 0 && activeCapsuleId === null)) return 'loading';
  // Also while an unlock is running: no page may show before its capsule is open.
  if (activeCapsuleId === null && pathname !== '/settings') return 'onboarding';
  return 'routes';
}

export function CapsuleGate() {
  const initialized = useCapsuleStore((s) => s.initialized);
  const loading = useCapsuleStore((s) => s.loading);
  const capsuleCount = useCapsuleStore((s) => s.capsules.length);
  const activeCapsuleId = useCapsuleStore((s) => s.activeCapsuleId);
  const { pathname } = useLocation();
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void useCapsuleStore.getState().loadRegistry();
  }, []);

  // No project list or thread choice may outlive a change of capsule.
  useEffect(() => {
    useWorkStore.getState().resetWorkState();
    useContextStore.getState().resetContextState();
  }, [activeCapsuleId]);

  const view = gateView({ initialized, loading, capsuleCount, activeCapsuleId }, pathname);
  return (
    <AppFrame>
      {view === 'loading' && (
        <div role="status" className="flex h-full items-center justify-center p-6 text-sm text-muted">
          Loading capsules…
        </div>
      )}
      {view === 'onboarding' && <FirstRunOnboarding />}
      {view === 'routes' && <AppRoutes />}
    </AppFrame>
  );
}
