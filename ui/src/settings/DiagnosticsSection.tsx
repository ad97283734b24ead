// The two checklists and a short summary of what is open, enabled and exported.
import { Printer } from 'lucide-react';
import { Button } from '../components/Button';
import type { SharingChecks, SharingLevel, SystemCheck } from './readinessChecks';
import { Panel } from './fields';

const LEVEL: Record<SharingLevel, { word: string; classes: string }> = {
  pass: { word: 'Pass', classes: 'bg-success-soft text-success' },
  warn: { word: 'Review', classes: 'bg-warning-soft text-warning' },
  fail: { word: 'Action', classes: 'bg-danger-soft text-danger' },
};

function Badge({ children, tone }: { children: string; tone: 'ok' | 'warn' | 'fail' }) {
  const classes = tone === 'ok' ? LEVEL.pass.classes : tone === 'warn' ? LEVEL.warn.classes : LEVEL.fail.classes;
  return <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${classes}`}>{children}</span>;
}

export function sharingBadge({ failingCount, warningCount }: SharingChecks): string {
  return failingCount === 0 ? `${warningCount} review item(s)` : `${failingCount} action item(s)`;
}

export function systemBadge(rows: SystemCheck[]): string {
  const open = rows.filter((r) => !r.ok).length;
  return open === 0 ? 'Ready' : `${open} item(s) need attention`;
}

export function DiagnosticsSection({
  sharing,
  system,
  summary,
  keyCount,
  clearing,
  onClearKeys,
}: {
  sharing: SharingChecks;
  system: SystemCheck[];
  summary: Array<[string, string]>;
  keyCount: number;
  clearing: boolean;
  onClearKeys: () => void;
}) {
  const systemOpen = system.some((r) => !r.ok);
  return (
    <div className="space-y-4">
      <Panel
        title="Prepare For Sharing"
        description="Stricter checks for screenshots, demo builds, repository cleanup, and binary releases."
        actions={
          <Badge tone={sharing.failingCount > 0 ? 'fail' : sharing.warningCount > 0 ? 'warn' : 'ok'}>
            {sharingBadge(sharing)}
          </Badge>
        }
      >
        <ul className="grid gap-2 @2xl:grid-cols-2">
          {sharing.checks.map((check) => (
            <li
              key={check.id}
              data-testid={`sharing-${check.id}`}
              className="rounded-md border border-line p-3 text-sm"
            >
              <div className="flex items-center justify-between gap-2">
                <span className="font-medium text-fg">{check.label}</span>
                <span className={`rounded-full px-2 py-0.5 text-xs font-medium ${LEVEL[check.level].classes}`}>
                  {LEVEL[check.level].word}
                </span>
              </div>
              <p className="mt-1 text-muted">{check.detail}</p>
              {check.level !== 'pass' && check.action && <p className="mt-1 text-xs text-fg">{check.action}</p>}
            </li>
          ))}
        </ul>
        <div className="mt-3 flex flex-wrap gap-2">
          <Button variant="secondary" className="py-1.5" disabled={keyCount === 0 || clearing} onClick={onClearKeys}>
            Clear Provider Keys
          </Button>
          <Button variant="secondary" className="py-1.5" onClick={() => window.print()}>
            <Printer aria-hidden="true" className="size-4" />
            Print Checklist
          </Button>
        </div>
      </Panel>
      <Panel
        title="System Check"
        description="Quick readiness pass for capsule, providers, privacy, exports, and local API."
        actions={<Badge tone={systemOpen ? 'warn' : 'ok'}>{systemBadge(system)}</Badge>}
      >
        <ul className="divide-y divide-line text-sm">
          {system.map((row) => (
            <li key={row.label} data-testid={`system-${row.label}`} className="flex items-start gap-3 py-2">
              <span
                aria-hidden="true"
                className={`mt-1.5 size-2 shrink-0 rounded-full ${row.ok ? 'bg-success' : 'bg-warning'}`}
              />
              <div className="min-w-0">
                <p className="font-medium text-fg">
                  {row.label}
                  <span className="sr-only">{row.ok ? ' (ok)' : ' (needs attention)'}</span>
                </p>
                <p className="break-words text-muted">{row.detail}</p>
                {!row.ok && row.fix && <p className="text-xs text-fg">{row.fix}</p>}
              </div>
            </li>
          ))}
        </ul>
      </Panel>
      <div className="grid gap-2 @xl:grid-cols-2 @4xl:grid-cols-4">
        {summary.map(([title, text]) => (
          <div key={title} className="rounded-lg border border-line bg-panel p-3">
            <p className="text-xs font-medium tracking-wide text-subtle uppercase">{title}</p>
            <p className="mt-1 text-sm break-words text-fg">{text}</p>
          </div>
        ))}
      </div>
    </div>
  );
}
