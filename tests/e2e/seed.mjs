// A capsule with a little of everything, made through the commands the pages use: an imported
// ChatGPT export (a zip with one conversation and one image), a manual project with a thread whose
// reply is Markdown, a saved memory item, two proposals (one payload not JSON), an annotation, an
// evidence set and a fragment.
import { spawnSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chatgptExport } from './capsuleFixture.mjs';
import { invokeValue } from './harness.mjs';

// A 2×2 PNG, so the export brings one image with it.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR42mNk+M9Qz8DAwMDIwMDAAAAWmgKB3mJ3OQAAAABJRU5ErkJggg==',
  'base64',
);

// The export as a zip made by the system's zip program: conversations.json and the picture.
function exportZip(folder) {
  const inner = join(folder, 'export');
  mkdirSync(inner, { recursive: true });
  writeFileSync(join(inner, 'conversations.json'), chatgptExport());
  writeFileSync(join(inner, 'file-tide-chart.png'), PNG);
  const zip = join(folder, 'chatgpt-export.zip');
  const made = spawnSync('zip', ['-q', '-j', zip, join(inner, 'conversations.json'), join(inner, 'file-tide-chart.png')]);
  if (made.status !== 0) throw new Error(`zip: ${made.stderr}`);
  return zip;
}

export const NOTES_MARKDOWN = '# Survey plan\n\nCount from the dunes.\n\n```\nwalruses = count(north_beach)\n```';

export async function seedCapsule(browser, work) {
  await invokeValue(browser, 'create_capsule_entry', { name: 'Field Notes Capsule', path: 'field.db', description: null, color: null });
  await invokeValue(browser, 'create_capsule', { path: 'field.db', passphrase: 'pages passphrase' });
  await invokeValue(browser, 'import_ai_export', { provider: 'chatgpt', path: exportZip(work) });
  const project = await invokeValue(browser, 'create_project', { name: 'Field Notes' });
  const thread = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'Walrus survey' });
  const first = await invokeValue(browser, 'append_message_to_thread', {
    threadId: thread.id,
    role: 'user',
    content: 'Count the walruses on the north beach.',
  });
  await invokeValue(browser, 'append_message_to_thread', { threadId: thread.id, role: 'assistant', content: NOTES_MARKDOWN });
  await invokeValue(browser, 'create_saved_memory_item', {
    req: { type: 'rule', scope: 'project', scope_id: project.id, key: 'survey.units', value: 'Count walruses in tens.', confidence: 0.8, pinned: false, source_kind: 'manual', source_id: null, tags: null },
  });
  const proposal = { proposal_type: 'saved_memory', target_scope: 'project', source_run_id: null };
  await invokeValue(browser, 'create_memory_proposal', {
    req: { ...proposal, payload_json: JSON.stringify({ target_project_id: project.id, memory_item: { key: 'survey.time', value: 'Count at low tide.' } }) },
  });
  // Any text is accepted as a payload; the Projects page's counters must still come back.
  await invokeValue(browser, 'create_memory_proposal', { req: { ...proposal, payload_json: 'not json at all' } });
  await invokeValue(browser, 'create_annotation', {
    targetType: 'thread',
    targetId: thread.id,
    title: 'Check the tide tables',
    note: 'Low tide is best.',
    tags: 'tides',
    kind: 'annotation',
  });
  const set = await invokeValue(browser, 'create_curation', { name: 'Beach counts', description: null });
  await invokeValue(browser, 'add_curation_item', { curationId: set.id, groupId: null, sourceMessageId: first.id, note: null, sortOrder: null });
  await invokeValue(browser, 'create_memory_fragment', {
    projectId: project.id,
    threadId: thread.id,
    messageId: first.id,
    title: 'North beach count',
    note: null,
    tags: 'walrus',
  });
  return { project, thread };
}

