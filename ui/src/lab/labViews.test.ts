import { describe, expect, it } from 'vitest';
import { activeButton, pageTitle, restoredView, storedView, viewForButton, type ViewState } from './labViews';

describe('Lab views', () => {
  it.each<[string | null, ViewState, string, string]>([
    ['prompts', { view: 'prompts', tab: 'prompt-lab' }, 'prompts', 'Prompt Lab'],
    ['context', { view: 'context', tab: 'chat' }, 'context', 'Context Builder'],
    ['timeline', { view: 'timeline', tab: 'chat' }, 'timeline', 'Runs'],
    ['chat', { view: 'projects', tab: 'chat' }, 'chat', 'Chat'],
    ['something else', { view: 'projects', tab: 'chat' }, 'chat', 'Chat'],
    [null, { view: 'projects', tab: 'chat' }, 'chat', 'Chat'],
  ])('stored %j opens %j, is stored back as %s and titled %s', (stored, view, back, title) => {
    expect(restoredView(stored)).toEqual(view);
    expect(storedView(view)).toBe(back);
    expect(pageTitle(view, false)).toBe(title);
  });

  it('the buttons pick the composer tab; Runs keeps it; a comparison marks none', () => {
    const promptLab: ViewState = { view: 'prompts', tab: 'prompt-lab' };
    expect(viewForButton('runs', promptLab)).toEqual({ view: 'timeline', tab: 'prompt-lab' });
    expect(viewForButton('context', promptLab)).toEqual({ view: 'context', tab: 'chat' });
    expect(viewForButton('chat', promptLab)).toEqual({ view: 'projects', tab: 'chat' });
    expect(activeButton(promptLab, false)).toBe('prompts');
    expect(activeButton(promptLab, true)).toBeNull();
    expect(pageTitle(promptLab, true)).toBe('Comparison');
  });
});
