// The capsule most page suites start from: a ChatGPT export of one conversation imported, and a
// manual project "Field Notes" with the thread "Walrus survey" holding one message.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { invokeValue, pageReady } from './harness.mjs';

// A ChatGPT conversations file of one conversation: a question and its answer.
export function chatgptExport() {
  const node = (id, parent, role, text, children) => ({
    id,
    parent,
    children,
    message: { id, author: { role, name: null, metadata: {} }, create_time: 1714000000, content: { content_type: 'text', parts: [text] } },
  });
  const mapping = {
    root: { id: 'root', message: null, parent: null, children: ['q'] },
    q: node('q', 'root', 'user', 'How do tides work?', ['a']),
    a: node('a', 'q', 'assistant', 'The moon pulls the oceans.', []),
  };
  return JSON.stringify([{ title: 'Tides', create_time: 1714000000, mapping, current_node: 'a' }]);
}

// Creates and opens the capsule, fills it and reloads the page; returns the manual project and thread.
export async function fieldNotesCapsule(browser, session, passphrase) {
  const exportFile = join(session.work, 'conversations.json');
  writeFileSync(exportFile, chatgptExport());
  await invokeValue(browser, 'create_capsule_entry', { name: 'Field Notes Capsule', path: 'field.db', description: null, color: null });
  await invokeValue(browser, 'create_capsule', { path: 'field.db', passphrase });
  await invokeValue(browser, 'import_ai_export', { provider: 'chatgpt', path: exportFile });
  const project = await invokeValue(browser, 'create_project', { name: 'Field Notes' });
  const thread = await invokeValue(browser, 'create_manual_thread', { projectId: project.id, title: 'Walrus survey' });
  await invokeValue(browser, 'append_message_to_thread', { threadId: thread.id, role: 'user', content: 'Count the walruses on the north beach.' });
  await browser.refresh();
  await pageReady(browser);
  return { project, thread };
}

export { go } from './harness.mjs';
