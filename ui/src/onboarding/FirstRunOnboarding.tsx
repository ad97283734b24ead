// Shown in place of every page but Settings until a capsule is open in this session.
import {
  BookOpen,
  Brain,
  Check,
  FlaskConical,
  FolderKanban,
  HardDrive,
  KeyRound,
  Route as RouteIcon,
  ShieldCheck,
  Sparkles,
  type LucideIcon,
} from 'lucide-react';
import { useId, useState, type ReactNode } from 'react';
import { Link } from 'react-router';
import { Button } from '../components/Button';
import { PageHeader } from '../components/PageHeader';
import { StatusBanner } from '../components/StatusBanner';
import { loadModelProviders } from '../providers/modelProviders';
import { loadControlSettings } from '../settings/controlSettings';
import { useCapsuleStore } from '../stores/capsuleStore';
import { capsuleFileNameFor } from './capsuleFileName';
import { capsulePassphraseTexts, PassphraseModal, type CapsulePassphraseRequest } from '../components/PassphraseModal';
import { applySafeDefaults, SAFE_DEFAULTS_SAVED } from './safeDefaults';

export const FIRST_CAPSULE_DESCRIPTION = 'First local Quillmere capsule';
export const FIRST_CAPSULE_COLOR = '#2563eb';

type PassphraseRequest = CapsulePassphraseRequest;

const fieldClasses =
  'w-full rounded-md border border-line-strong bg-panel px-3 py-2 text-sm text-fg placeholder:text-subtle focus:border-accent focus:outline-none';

function StepCard({
  step,
  icon: Icon,
  done,
  title,
  description,
  children,
}: {
  step: number;
  icon: LucideIcon;
  done: boolean;
  title: string;
  description: string;
  children: ReactNode;
}) {
  return (
    <section
      aria-label={title}
      className="flex flex-col gap-3 rounded-xl border border-line bg-panel p-4 shadow-[0_1px_2px_rgba(15,23,42,0.04)]"
    >
      <div className="flex items-start gap-3">
        <span
          className={`flex size-9 shrink-0 items-center justify-center rounded-full ${
            done ? 'bg-success-soft text-success' : 'bg-accent-soft text-accent-text'
          }`}
        >
          {done ? <Check aria-label="Done" className="size-4" /> : <Icon aria-hidden="true" className="size-4" />}
        </span>
        <div className="min-w-0">
          <p className="text-[0.7rem] font-semibold tracking-wider text-subtle uppercase">Step {step}</p>
          <h2 className="text-[0.95rem] font-semibold text-fg">{title}</h2>
        </div>
      </div>
      <p className="text-sm text-muted">{description}</p>
      <div className="mt-auto flex flex-col gap-3">{children}</div>
    </section>
  );
}

function StatusRow({ label, value, good }: { label: string; value: string; good: boolean }) {
  return (
    <div className="flex items-center justify-between gap-2 text-sm">
      <span className="text-muted">{label}</span>
      <span
        className={`rounded-full px-2 py-0.5 text-xs font-medium ${
          good ? 'bg-success-soft text-success' : 'bg-warning-soft text-warning'
        }`}
      >
        {value}
      </span>
    </div>
  );
}

const WORKFLOW: Array<{ to: string; title: string; text: string; icon: LucideIcon }> = [
  {
    to: '/library',
    title: 'Import Library Data',
    text: 'Bring in ChatGPT, Claude, Grok, books, documents, and media as source-like material.',
    icon: BookOpen,
  },
  {
    to: '/projects',
    title: 'Create A Project',
    text: 'Work on editable copies, new threads, notes, and active research.',
    icon: FolderKanban,
  },
  {
    to: '/memory',
    title: 'Review Memory',
    text: 'Save durable preferences, rules, commitments, and heuristics with provenance.',
    icon: Brain,
  },
  {
    to: '/lab',
    title: 'Try The Lab',
    text: 'Run local models with context preview, media references, and response provenance.',
    icon: FlaskConical,
  },
];

const linkButtonClasses =
  'inline-flex items-center justify-center gap-2 rounded-md border border-line-strong bg-panel px-3.5 py-2 text-sm font-medium text-fg hover:bg-hover';

export function FirstRunOnboarding() {
  const capsules = useCapsuleStore((s) => s.capsules);
  const loading = useCapsuleStore((s) => s.loading);
  const error = useCapsuleStore((s) => s.error);
  const createCapsule = useCapsuleStore((s) => s.createCapsule);
  const setActiveCapsule = useCapsuleStore((s) => s.setActiveCapsule);

  const [name, setName] = useState('Quillmere');
  const [fileName, setFileName] = useState('quillmere.db');
  const [request, setRequest] = useState<PassphraseRequest>(null);
  const [success, setSuccess] = useState<string | null>(null);
  // Read once: the cards show what was in force when the page opened.
  const [settings] = useState(loadControlSettings);
  const [providers] = useState(loadModelProviders);
  const nameId = useId();
  const fileId = useId();

  const enabled = providers.filter((p) => p.enabled);
  const localEnabled = enabled.filter((p) => p.capabilities.local).length;
  const remoteEnabled = enabled.length - localEnabled;
  const defaultsDone =
    !settings.privacy.allowRemoteProviders &&
    !settings.privacy.directDgxWriteEnabled &&
    settings.contextPack.showPreviewBeforeModelCall;
  const canCreate = !loading && name.trim() !== '' && fileName.trim() !== '';

  const confirmPassphrase = async (passphrase: string) => {
    if (!request) return;
    if (request.kind === 'create') {
      await createCapsule({
        name: request.name,
        path: request.path,
        passphrase,
        description: FIRST_CAPSULE_DESCRIPTION,
        color: FIRST_CAPSULE_COLOR,
      });
    } else {
      await setActiveCapsule(request.capsule.id, passphrase);
    }
    setRequest(null);
  };

  return (
    <div className="@container mx-auto max-w-6xl p-4 sm:p-6">
      <PageHeader
        icon={Sparkles}
        title="Set Up Quillmere"
        description="A short local-first setup for capsules, model privacy, and your first workflow."
      />
      {(success || error) && (
        <div className="-mt-2 mb-5 space-y-2">
          {success && <StatusBanner tone="success">{success}</StatusBanner>}
          {error && <StatusBanner tone="error">{error}</StatusBanner>}
        </div>
      )}

      <div className="grid gap-4 @3xl:grid-cols-3">
        {capsules.length === 0 ? (
          <StepCard
            step={1}
            icon={HardDrive}
            done={false}
            title="Create A Capsule"
            description="A capsule is one passphrase-protected file on this machine that holds your conversations, memory and runs."
          >
            <form
              className="flex flex-col gap-3"
              onSubmit={(event) => {
                event.preventDefault();
                if (canCreate) setRequest({ kind: 'create', name: name.trim(), path: fileName.trim() });
              }}
            >
              <div className="space-y-1">
                <label htmlFor={nameId} className="block text-xs font-medium text-muted">
                  Capsule name
                </label>
                <input
                  id={nameId}
                  value={name}
                  placeholder="Capsule name"
                  onChange={(e) => {
                    setName(e.target.value);
                    setFileName(capsuleFileNameFor(e.target.value));
                  }}
                  className={fieldClasses}
                />
              </div>
              <div className="space-y-1">
                <label htmlFor={fileId} className="block text-xs font-medium text-muted">
                  File name
                </label>
                <input
                  id={fileId}
                  value={fileName}
                  placeholder="capsule_file.db"
                  onChange={(e) => setFileName(e.target.value)}
                  className={`${fieldClasses} font-mono`}
                />
              </div>
              <Button type="submit" disabled={!canCreate}>
                <KeyRound aria-hidden="true" className="size-4" />
                Create Capsule
              </Button>
              <p className="text-xs text-subtle">You will set a passphrase next. Keep it somewhere safe.</p>
            </form>
          </StepCard>
        ) : (
          <StepCard
            step={1}
            icon={HardDrive}
            done
            title="Capsule Ready"
            description="Select an existing capsule to open your local memory workspace."
          >
            <ul className="flex flex-col gap-2">
              {capsules.map((capsule) => (
                <li key={capsule.id}>
                  <button
                    type="button"
                    disabled={loading}
                    onClick={() => setRequest({ kind: 'open', capsule })}
                    className="flex w-full items-center justify-between gap-3 rounded-md border border-line-strong bg-panel px-3 py-2 text-left text-sm hover:border-accent hover:bg-hover disabled:opacity-50"
                  >
                    <span className="flex min-w-0 items-center gap-2">
                      <span
                        aria-hidden="true"
                        className="size-2.5 shrink-0 rounded-full"
                        style={{ background: capsule.color || 'var(--qm-subtle)' }}
                      />
                      <span className="truncate font-medium text-fg">{capsule.name}</span>
                    </span>
                    <span className="shrink-0 text-xs font-medium text-accent-text">open</span>
                  </button>
                </li>
              ))}
            </ul>
            <Link to="/settings" className="text-sm font-medium text-accent-text hover:underline">
              Manage capsules in Settings
            </Link>
          </StepCard>
        )}

        <StepCard
          step={2}
          icon={ShieldCheck}
          done={defaultsDone}
          title="Confirm Local-First Defaults"
          description="Keep remote calls and direct DGX writes off until you deliberately enable them."
        >
          <div className="space-y-2 rounded-md bg-sunken p-3">
            <StatusRow
              label="Remote providers"
              value={settings.privacy.allowRemoteProviders ? 'allowed' : 'blocked'}
              good={!settings.privacy.allowRemoteProviders}
            />
            <StatusRow
              label="Direct DGX write"
              value={settings.privacy.directDgxWriteEnabled ? 'enabled' : 'off'}
              good={!settings.privacy.directDgxWriteEnabled}
            />
            <StatusRow
              label="Context preview"
              value={settings.contextPack.showPreviewBeforeModelCall ? 'on' : 'off'}
              good={settings.contextPack.showPreviewBeforeModelCall}
            />
          </div>
          <Button
            variant="secondary"
            onClick={() => {
              applySafeDefaults();
              setSuccess(SAFE_DEFAULTS_SAVED);
            }}
          >
            Apply Safe Defaults
          </Button>
        </StepCard>

        <StepCard
          step={3}
          icon={RouteIcon}
          done={localEnabled > 0}
          title="Choose Model Routing"
          description="Local Ollama is the safest first route. Remote providers can stay configured but disabled."
        >
          <div className="space-y-2 rounded-md bg-sunken p-3">
            <StatusRow label="Local providers" value={String(localEnabled)} good={localEnabled > 0} />
            <StatusRow label="Remote providers enabled" value={String(remoteEnabled)} good={remoteEnabled === 0} />
          </div>
          <Link to="/settings" className={linkButtonClasses}>
            Open Provider Settings
          </Link>
        </StepCard>
      </div>

      <section aria-label="First Workflow" className="mt-8">
        <h2 className="text-base font-semibold text-fg">First Workflow</h2>
        <p className="mt-0.5 text-sm text-muted">
          Start with source material, copy what you want to alter into Projects, then let reviewed memory build up from
          evidence.
        </p>
        <div className="mt-3 grid gap-3 @xl:grid-cols-2 @5xl:grid-cols-4">
          {WORKFLOW.map(({ to, title, text, icon: Icon }) => (
            <Link
              key={to}
              to={to}
              className="group flex gap-3 rounded-lg border border-line bg-panel p-3.5 transition-colors hover:border-accent/60 hover:bg-hover"
            >
              <Icon aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-accent-text" />
              <span className="min-w-0">
                <span className="block text-sm font-medium text-fg">{title}</span>
                <span className="mt-0.5 block text-xs text-muted">{text}</span>
              </span>
            </Link>
          ))}
        </div>
      </section>

      <PassphraseModal
        isOpen={request !== null}
        {...capsulePassphraseTexts(request)}
        busy={loading}
        onClose={() => setRequest(null)}
        onConfirm={confirmPassphrase}
      />
    </div>
  );
}
