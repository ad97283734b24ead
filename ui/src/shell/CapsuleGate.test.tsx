import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { MemoryRouter, useLocation } from 'react-router';
import { resetCapsuleStoreForTests, useCapsuleStore } from '../stores/capsuleStore';
import { useWorkStore } from '../stores/workStore';
import { backend, installCapsuleBackend } from '../test-support/fakeBackend';
import { ThemeProvider } from '../theme/ThemeProvider';
import { CapsuleGate, gateView } from './CapsuleGate';

beforeEach(() => resetCapsuleStoreForTests());

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

function renderAt(path: string) {
  return render(
    <ThemeProvider storageKey="quillmere-theme">
      <MemoryRouter initialEntries={[path]}>
        <CapsuleGate />
        <Where />
      </MemoryRouter>
    </ThemeProvider>,
  );
}

describe('gateView', () => {
  const base = { initialized: true, loading: false, capsuleCount: 0, activeCapsuleId: null };
  it.each([
    ['before the first load', { ...base, initialized: false }, '/', 'loading'],
    ['while the first capsule is created', { ...base, loading: true }, '/', 'loading'],
    ['no capsule open', base, '/', 'onboarding'],
    ['no capsule open, on Settings', base, '/settings', 'routes'],
    ['no capsule open, Settings with a trailing slash', base, '/settings/', 'onboarding'],
    ['while a registered capsule is unlocked', { ...base, loading: true, capsuleCount: 1 }, '/', 'onboarding'],
    ['a capsule open', { ...base, capsuleCount: 1, activeCapsuleId: 'c' }, '/lab/3', 'routes'],
    ['a capsule open, loading again', { ...base, loading: true, capsuleCount: 1, activeCapsuleId: 'c' }, '/', 'routes'],
  ])('%s', (_case, state, path, view) => {
    expect(gateView(state, path)).toBe(view);
  });
});

describe('CapsuleGate', () => {
  it('shows "Loading capsules…" first, then the onboarding inside the frame', async () => {
    let answer!: () => void;
    installCapsuleBackend();
    const registry = backend.handlers.get('get_capsule_registry')!;
    backend.on('get_capsule_registry', () => new Promise((resolve) => (answer = () => resolve(registry({})))));
    renderAt('/');
    expect(screen.getByText('Loading capsules…')).toBeTruthy();
    expect(screen.getByRole('navigation', { name: 'Main navigation' })).toBeTruthy();
    await act(async () => answer());
    expect(await screen.findByRole('heading', { name: 'Set Up Quillmere' })).toBeTruthy();
    expect(screen.getByTestId('header-title').textContent).toBe('Workbench');
  });

  it('shows Settings without a capsule; any other path brings the onboarding back', async () => {
    installCapsuleBackend();
    renderAt('/settings');
    expect(await screen.findByRole('heading', { name: 'Settings' })).toBeTruthy();
    fireEvent.click(screen.getByRole('link', { name: /Library/ }));
    expect(await screen.findByRole('heading', { name: 'Set Up Quillmere' })).toBeTruthy();
    expect(screen.getByTestId('where').textContent).toBe('/library');
    expect(screen.getByTestId('header-title').textContent).toBe('Library');
  });

  it('redirects the old workspace path to the Lab, dropping the query', async () => {
    installCapsuleBackend({ capsules: [{ name: 'A', path: 'a.db', passphrase: 'pw' }] });
    await useCapsuleStore.getState().loadRegistry();
    await useCapsuleStore.getState().setActiveCapsule('capsule-1', 'pw');
    renderAt('/workspace/3/9?msg=5');
    expect(await screen.findByRole('heading', { name: 'Lab' })).toBeTruthy();
    expect(screen.getByTestId('where').textContent).toBe('/lab/3/9');
  });

  it('names Evidence Sets for /curations/4 and leaves an unknown path empty under the Library header', async () => {
    installCapsuleBackend({ capsules: [{ name: 'A', path: 'a.db', passphrase: 'pw' }] });
    await useCapsuleStore.getState().loadRegistry();
    await useCapsuleStore.getState().setActiveCapsule('capsule-1', 'pw');
    const { unmount } = renderAt('/curations/4');
    expect(await screen.findByRole('heading', { name: 'Evidence Sets' })).toBeTruthy();
    expect(screen.getByTestId('header-context').textContent).toBe('Knowledge · Curated source collections');
    unmount();
    renderAt('/no/such/page');
    expect(screen.getByTestId('header-title').textContent).toBe('Library');
    expect(screen.getByRole('main').textContent).toBe('');
  });

  it.each(['/evals/', '/curations//4', '/library/5/'])('matches %s to no route: exact paths only', async (path) => {
    installCapsuleBackend({ capsules: [{ name: 'A', path: 'a.db', passphrase: 'pw' }] });
    await useCapsuleStore.getState().loadRegistry();
    await useCapsuleStore.getState().setActiveCapsule('capsule-1', 'pw');
    renderAt(path);
    // Long enough for a lazily loaded page to have shown up.
    await new Promise((r) => setTimeout(r, 300));
    expect(screen.getByRole('main').textContent).toBe('');
  });

  it('empties the work store when the active capsule changes', async () => {
    installCapsuleBackend({ capsules: [{ name: 'A', path: 'a.db', passphrase: 'pw' }] });
    renderAt('/');
    await screen.findByRole('heading', { name: 'Set Up Quillmere' });
    act(() =>
      useWorkStore
        .getState()
        .setProjects([{ id: 1, name: 'p', description: null, created_at: '', origin: 'manual', message_count: 0 }]),
    );
    await act(() => useCapsuleStore.getState().setActiveCapsule('capsule-1', 'pw'));
    expect(useWorkStore.getState().projects).toEqual([]);
  });
});

describe('sidebar and theme', () => {
  it('collapses to icons and remembers it; the theme button cycles and stores the theme', async () => {
    installCapsuleBackend();
    renderAt('/settings');
    fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
    expect(localStorage.getItem('quillmere:sidebar-collapsed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Expand sidebar' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Settings' }).getAttribute('title')).toBe('Settings');
    const theme = screen.getByRole('button', { name: 'Current theme: Dark. Switch theme.' });
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    fireEvent.click(theme);
    expect(localStorage.getItem('quillmere-theme')).toBe('system');
    fireEvent.click(screen.getByRole('button', { name: 'Current theme: System. Switch theme.' }));
    expect(localStorage.getItem('quillmere-theme')).toBe('light');
    expect(document.documentElement.classList.contains('light')).toBe(true);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
  });

  it('starts with icons and labels as tooltips below 1,000 px, whatever was stored, and still opens out', async () => {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: false,
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
    try {
      installCapsuleBackend();
      renderAt('/settings');
      expect(screen.getByRole('link', { name: 'Settings' }).getAttribute('title')).toBe('Settings');
      expect(screen.queryByRole('button', { name: 'Collapse sidebar' })).toBeNull();
      expect(screen.queryByText('Capsules and providers')).toBeNull();
      fireEvent.click(screen.getByRole('button', { name: 'Expand sidebar' }));
      expect(screen.getByText('Capsules and providers')).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }));
      expect(screen.queryByText('Capsules and providers')).toBeNull();
      expect(localStorage.getItem('quillmere:sidebar-collapsed')).toBe('false');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('opens the navigation drawer and closes it on choosing an entry', async () => {
    installCapsuleBackend();
    renderAt('/settings');
    const opener = screen.getByRole('button', { name: 'Open navigation' });
    opener.focus();
    fireEvent.click(opener);
    expect(screen.getAllByRole('navigation', { name: 'Main navigation' })).toHaveLength(2);
    expect(screen.getByRole('button', { name: 'Close navigation overlay' })).toBeTruthy();
    // It takes the focus (on the current entry), keeps Tab inside and closes on Escape.
    const drawer = screen.getByRole('dialog', { name: 'Navigation' });
    expect(document.activeElement).toBe(drawer.querySelector('a[aria-current="page"]'));
    (drawer.querySelectorAll('a')[drawer.querySelectorAll('a').length - 1] as HTMLElement).focus();
    fireEvent.keyDown(document, { key: 'Tab' });
    expect(drawer.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Navigation' })).toBeNull();
    expect(document.activeElement).toBe(opener);
    fireEvent.click(opener);
    fireEvent.click(screen.getAllByRole('link', { name: /Projects/ })[1]);
    expect(screen.getAllByRole('navigation', { name: 'Main navigation' })).toHaveLength(1);
  });
});
