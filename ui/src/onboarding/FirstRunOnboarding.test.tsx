import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { loadModelProviders, saveModelProviders } from '../providers/modelProviders';
import { CapsuleGate } from '../shell/CapsuleGate';
import { loadControlSettings, saveControlSettings } from '../settings/controlSettings';
import { resetCapsuleStoreForTests } from '../stores/capsuleStore';
import { backend, installCapsuleBackend } from '../test-support/fakeBackend';
import { ThemeProvider } from '../theme/ThemeProvider';
import { FirstRunChecklist, ONBOARDING_DISMISSED_KEY } from './FirstRunChecklist';
import { applySafeDefaults } from './safeDefaults';

beforeEach(() => resetCapsuleStoreForTests());

async function showOnboarding() {
  render(
    <ThemeProvider storageKey="quillmere-theme">
      <MemoryRouter initialEntries={['/']}>
        <CapsuleGate />
      </MemoryRouter>
    </ThemeProvider>,
  );
  await screen.findByRole('heading', { name: 'Set Up Quillmere' });
}

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const dialog = () => screen.getByRole('dialog');
const type = (input: HTMLElement, value: string) => fireEvent.change(input, { target: { value } });

describe('creating the first capsule', () => {
  it('derives the file name from the name until the file name is typed, and the name is edited again', async () => {
    installCapsuleBackend();
    await showOnboarding();
    expect([field('Capsule name').value, field('File name').value]).toEqual(['Quillmere', 'quillmere.db']);
    type(field('Capsule name'), '  My Research 2026! ');
    expect(field('File name').value).toBe('my_research_2026.db');
    type(field('File name'), 'own.db');
    expect(field('File name').value).toBe('own.db');
    type(field('Capsule name'), 'Work');
    expect(field('File name').value).toBe('work.db');
    type(field('File name'), '  ');
    expect((screen.getByRole('button', { name: 'Create Capsule' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('sends the trimmed passphrase, shows "Loading capsules…" meanwhile, then the page of the path', async () => {
    installCapsuleBackend();
    let release!: () => void;
    const create = backend.handlers.get('create_capsule')!;
    backend.on('create_capsule', (args) => new Promise((resolve) => (release = () => resolve(create(args)))));
    await showOnboarding();
    fireEvent.click(screen.getByRole('button', { name: 'Create Capsule' }));
    const passphrase = within(dialog()).getByLabelText('Passphrase') as HTMLInputElement;
    expect(document.activeElement).toBe(passphrase);
    type(passphrase, '   ');
    expect((within(dialog()).getByRole('button', { name: 'Create Capsule' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.submit(passphrase.form!);
    expect(backend.names()).not.toContain('create_capsule');
    type(passphrase, '  correct horse  ');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Create Capsule' }));
    expect(await screen.findByText('Loading capsules…')).toBeTruthy();
    await act(async () => release());
    expect(await screen.findByRole('heading', { name: 'Memory Workbench' })).toBeTruthy();
    expect(backend.calls.filter((c) => c.name.startsWith('create_'))).toEqual([
      { name: 'create_capsule', args: { path: 'quillmere.db', passphrase: 'correct horse' } },
      {
        name: 'create_capsule_entry',
        args: {
          name: 'Quillmere',
          path: 'quillmere.db',
          description: 'First local Quillmere capsule',
          color: '#2563eb',
        },
      },
    ]);
  });

  it('comes back afresh with the error when a command fails', async () => {
    installCapsuleBackend();
    backend.on('create_capsule', () => {
      throw 'Capsule file already exists';
    });
    await showOnboarding();
    type(field('Capsule name'), 'Other');
    fireEvent.click(screen.getByRole('button', { name: 'Create Capsule' }));
    type(within(dialog()).getByLabelText('Passphrase'), 'pw');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Create Capsule' }));
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', 'Capsule file already exists');
    await vi.waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect([field('Capsule name').value, field('File name').value]).toEqual(['Quillmere', 'quillmere.db']);
  });

  it('keeps the dialog open with an empty field when the local checks refuse', async () => {
    installCapsuleBackend();
    await showOnboarding();
    type(field('File name'), 'notes/a.db');
    fireEvent.click(screen.getByRole('button', { name: 'Create Capsule' }));
    type(within(dialog()).getByLabelText('Passphrase'), 'pw');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Create Capsule' }));
    const refusal = 'Capsule path must be a filename inside the app data directory.';
    expect(await within(dialog()).findByRole('alert')).toHaveProperty('textContent', refusal);
    expect(screen.getAllByText(refusal)).toHaveLength(2);
    expect((within(dialog()).getByLabelText('Passphrase') as HTMLInputElement).value).toBe('');
    expect(backend.names()).not.toContain('create_capsule');
  });
});

describe('unlocking a registered capsule', () => {
  it('keeps the dialog open with an empty field on a wrong passphrase, then opens with the right one', async () => {
    installCapsuleBackend({ capsules: [{ name: 'Research', path: 'research.db', passphrase: 'right' }] });
    await showOnboarding();
    expect(screen.getByRole('heading', { name: 'Capsule Ready' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Research/ }));
    expect(within(dialog()).getByRole('heading', { name: 'Open Research' })).toBeTruthy();
    type(within(dialog()).getByLabelText('Passphrase'), 'wrong');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Open Capsule' }));
    expect(await within(dialog()).findByRole('alert')).toHaveProperty('textContent', 'Incorrect passphrase');
    expect(screen.getAllByText('Incorrect passphrase')).toHaveLength(2);
    expect((within(dialog()).getByLabelText('Passphrase') as HTMLInputElement).value).toBe('');
    type(within(dialog()).getByLabelText('Passphrase'), ' right ');
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Open Capsule' }));
    expect(await screen.findByRole('heading', { name: 'Memory Workbench' })).toBeTruthy();
    expect(backend.calls.filter((c) => c.name === 'open_capsule').map((c) => c.args.passphrase)).toEqual([
      'wrong',
      'right',
    ]);
  });
});

describe('safe defaults', () => {
  it('turns remote calls and DGX writes off, keeps local providers, enables Local Ollama and disables remote ones', () => {
    const settings = loadControlSettings();
    settings.privacy.allowRemoteProviders = true;
    settings.privacy.directDgxWriteEnabled = true;
    settings.contextPack.maxSavedMemories = 3;
    settings.contextPack.includeMediaReferences = false;
    settings.sync.exportDir = '/home/me/exports';
    settings.localApiPort = 40001;
    saveControlSettings(settings);
    saveModelProviders(loadModelProviders().map((p) => ({ ...p, enabled: ['lm-studio', 'openai'].includes(p.id) })));
    applySafeDefaults();
    const after = loadControlSettings();
    expect(after.privacy).toEqual({
      allowRemoteProviders: false,
      warnBeforeRemoteMedia: true,
      includeApiKeysInExports: false,
      directDgxWriteEnabled: false,
    });
    expect(after.contextPack).toMatchObject({
      maxSavedMemories: 24,
      includeMediaReferences: false,
      showPreviewBeforeModelCall: true,
    });
    expect([after.sync.exportDir, after.localApiPort]).toEqual(['/home/me/exports', 40001]);
    expect(
      loadModelProviders()
        .filter((p) => p.enabled)
        .map((p) => p.id),
    ).toEqual(['local-ollama', 'lm-studio']);
  });

  it('reports the save and keeps showing the values read when the page opened', async () => {
    const settings = loadControlSettings();
    settings.privacy.allowRemoteProviders = true;
    saveControlSettings(settings);
    installCapsuleBackend();
    await showOnboarding();
    const card = screen.getByRole('region', { name: 'Confirm Local-First Defaults' });
    expect(within(card).getByText('allowed')).toBeTruthy();
    fireEvent.click(within(card).getByRole('button', { name: 'Apply Safe Defaults' }));
    expect(screen.getByText('Safe local-first defaults saved.')).toBeTruthy();
    expect(within(card).getByText('allowed')).toBeTruthy();
    expect(loadControlSettings().privacy.allowRemoteProviders).toBe(false);
  });
});

describe('FirstRunChecklist', () => {
  it('hides for good once dismissed', () => {
    const { unmount } = render(
      <MemoryRouter>
        <FirstRunChecklist />
      </MemoryRouter>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByText('First-run checklist')).toBeNull();
    expect(localStorage.getItem(ONBOARDING_DISMISSED_KEY)).toBe('1');
    unmount();
    render(
      <MemoryRouter>
        <FirstRunChecklist />
      </MemoryRouter>,
    );
    expect(screen.queryByText('First-run checklist')).toBeNull();
  });
});
