import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { BackupExportGuide } from './BackupExportGuide';
import { CreateMemoryProposalFromMessageModal } from './CreateMemoryProposalFromMessageModal';
import { CreateProposalModal } from './CreateProposalModal';
import { ExportBundleModal } from './ExportBundleModal';
import { SaveResponseAsMemoryModal } from './SaveResponseAsMemoryModal';
import type { ProposalSeed } from './proposalMenu';

const seed: ProposalSeed = {
  targetScope: 'thread',
  targetId: 0,
  targetName: null,
  sourceRunId: null,
  defaultProposalType: 'summary',
  payload: { kind: 'manual_proposal' },
};

const message = {
  id: 77,
  role: 'assistant',
  content: 'Deploy on Fridays only after review.',
  created_at: '2026-02-23T10:00:00Z',
};

describe('Create Proposal', () => {
  it('does nothing for a target id that is a word, sends the number otherwise, and shows a refusal', async () => {
    const onCreate = vi.fn().mockRejectedValueOnce('ERR_INVALID_PAYLOAD: bad').mockResolvedValueOnce(15);
    const onCreated = vi.fn();
    const onClose = vi.fn();
    render(<CreateProposalModal isOpen seed={seed} onClose={onClose} onCreate={onCreate} onCreated={onCreated} />);
    expect(screen.getByText('target id: 0')).toBeTruthy();
    const target = screen.getByLabelText('Target Id');
    fireEvent.change(target, { target: { value: 'abc' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Create' })));
    expect(onCreate).not.toHaveBeenCalled();
    expect(screen.queryByRole('alert')).toBeNull();

    fireEvent.change(target, { target: { value: '42' } });
    fireEvent.change(screen.getByLabelText('Type'), { target: { value: 'normalize' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Create' })));
    expect((await screen.findByRole('alert')).textContent).toBe('ERR_INVALID_PAYLOAD: bad');
    expect((screen.getByLabelText('Target Id') as HTMLInputElement).value).toBe('42');
    expect(onClose).not.toHaveBeenCalled();

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Create' })));
    const req = onCreate.mock.calls[1][0];
    expect(req.proposal_type).toBe('normalize');
    expect(JSON.parse(req.payload_json)).toEqual({
      kind: 'manual_proposal',
      target_scope: 'thread',
      target_id: 42,
      target_name: null,
      requested_actions: ['extract_summary', 'normalize_metadata', 'link_related_context'],
      notes: null,
    });
    expect(onCreated).toHaveBeenCalledWith(15);
    expect(onClose).toHaveBeenCalled();
  });
});

describe('Create Memory Proposal', () => {
  it('starts at global when the thread scope has no thread, and warns when a scope lacks its selection', async () => {
    const onCreate = vi.fn().mockResolvedValue(3);
    render(
      <CreateMemoryProposalFromMessageModal
        isOpen
        message={message}
        defaultScope="thread"
        selectedProjectId={4}
        selectedThreadId={null}
        sourceRunId={null}
        onClose={() => {}}
        onCreate={onCreate}
        onCreated={() => {}}
      />,
    );
    expect((screen.getByLabelText('Scope') as HTMLSelectElement).value).toBe('global');
    expect((screen.getByLabelText('Proposal key') as HTMLInputElement).value).toBe(message.content);
    expect((screen.getByLabelText('Tags') as HTMLInputElement).value).toBe('chat-answer,needs-review');
    fireEvent.change(screen.getByLabelText('Scope'), { target: { value: 'thread' } });
    expect(screen.getByText('This scope is unavailable until a matching thread is selected.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Create Proposal' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Scope'), { target: { value: 'project' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Create Proposal' })));
    const payload = JSON.parse(onCreate.mock.calls[0][0].payload_json);
    expect(payload.target_id).toBe(4);
    expect(payload.memory_item.scope_id).toBe(4);
    expect(payload.memory_item.tags).toEqual(['chat-answer', 'needs-review']);
  });
});

describe('Save Response as Memory', () => {
  it('saves the item and shows a refusal in the dialog, keeping the fields', async () => {
    const onSave = vi
      .fn()
      .mockRejectedValueOnce('ERR_INVALID_TYPE: type must be preference|rule|commitment|heuristic')
      .mockResolvedValueOnce(9);
    const onSaved = vi.fn();
    render(
      <SaveResponseAsMemoryModal
        isOpen
        message={message}
        defaultScope="global"
        selectedProjectId={null}
        selectedThreadId={null}
        onClose={() => {}}
        onSave={onSave}
        onSaved={onSaved}
      />,
    );
    fireEvent.change(screen.getByLabelText('Memory key'), { target: { value: 'deploy-day' } });
    fireEvent.click(screen.getByLabelText('Pinned'));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save Memory' })));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'ERR_INVALID_TYPE: type must be preference|rule|commitment|heuristic',
    );
    expect((screen.getByLabelText('Memory key') as HTMLInputElement).value).toBe('deploy-day');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Save Memory' })));
    expect(onSave.mock.calls[1][0]).toEqual({
      type: 'heuristic',
      scope: 'global',
      scope_id: null,
      key: 'deploy-day',
      value: message.content,
      confidence: 0.75,
      source_kind: 'message',
      source_id: 77,
      tags: 'chat-action',
      pinned: true,
    });
    expect(onSaved).toHaveBeenCalledWith(9);
  });
});

describe('Export Memory Bundle', () => {
  const props = { portableDir: '/tmp/out', dgxDir: '/lab/rag/context', onClose: () => {} };

  it('blocks the DGX profile while direct write is off, until Portable is chosen', () => {
    render(
      <ExportBundleModal isOpen defaultProfile="dgx" directDgxWriteEnabled={false} onExport={vi.fn()} {...props} />,
    );
    expect((screen.getByRole('radio', { name: /DGX/ }) as HTMLInputElement).checked).toBe(true);
    expect(
      screen.getByText('DGX export is opt-in. Enable direct DGX write in Privacy before using this profile.'),
    ).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Export Bundle' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByLabelText('Export directory') as HTMLInputElement).value).toBe('/lab/rag/context');
    fireEvent.click(screen.getByRole('radio', { name: /Portable/ }));
    expect((screen.getByRole('button', { name: 'Export Bundle' }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.queryByText(/DGX export is opt-in/)).toBeNull();
  });

  it('restores the profile folder over an edit, sends blanks as null and closes after the export', async () => {
    let finish!: () => void;
    const onExport = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const onClose = vi.fn();
    render(
      <ExportBundleModal
        isOpen
        defaultProfile="portable"
        directDgxWriteEnabled
        {...props}
        onClose={onClose}
        onExport={onExport}
      />,
    );
    const folder = screen.getByLabelText('Export directory') as HTMLInputElement;
    expect(folder.value).toBe('/tmp/out');
    expect(document.activeElement).toBe(folder);
    fireEvent.change(folder, { target: { value: '/elsewhere' } });
    fireEvent.click(screen.getByRole('radio', { name: /DGX/ }));
    fireEvent.click(screen.getByRole('radio', { name: /Portable/ }));
    expect(folder.value).toBe('/tmp/out');
    fireEvent.change(folder, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Export Bundle' }));
    expect(onExport).toHaveBeenCalledWith('portable', null);
    expect((screen.getByRole('button', { name: 'Exporting...' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Cancel' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
    expect(onClose).toHaveBeenCalled();
  });
});

describe('Backup and Export Guidance', () => {
  it('shows its four cards and the warning note', () => {
    render(<BackupExportGuide />);
    expect(screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent)).toEqual([
      'Capsule Backup',
      'Portable Export',
      'DGX Sync',
      'Training Gate',
    ]);
    expect(screen.getByText(/Do not commit capsules/)).toBeTruthy();
  });
});
