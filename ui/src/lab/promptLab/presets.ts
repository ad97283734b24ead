// Ready-made Prompt Lab setups; applying one replaces the instructions, template, goal and the
// whole variable list.
import type { PromptVariable } from './promptAssembly';

export interface PromptPreset {
  id: string;
  label: string;
  description: string;
  systemInstructions: string;
  template: string;
  goal: string;
  variables: PromptVariable[];
}

const lines = (...rows: string[]) => rows.join('\n');

export const PROMPT_PRESETS: readonly PromptPreset[] = Object.freeze([
  {
    id: 'memory-review',
    label: 'Memory Review',
    description: 'Extract durable memory candidates with evidence.',
    systemInstructions:
      "You are a careful, local-first reviewer of an assistant's memory. Propose only durable memories that are useful beyond the current message. Separate preferences, rules, commitments, and heuristics. Include evidence and uncertainty.",
    template: lines(
      'Review the provided context for durable memory candidates.',
      '',
      'Return:',
      '- Candidate memory',
      '- Type: preference | rule | commitment | heuristic',
      '- Scope recommendation: {{scope}}',
      '- Evidence quote',
      '- Why it matters',
      '- Confidence',
    ),
    goal: 'Identify what should be remembered, what should be ignored, and what needs user confirmation.',
    variables: [{ id: 'preset-scope', name: 'scope', value: 'thread', description: 'Default memory scope' }],
  },
  {
    id: 'truth-love-wisdom',
    label: 'Truth/Love/Wisdom',
    description: 'Evaluate an answer against the agent foundation.',
    systemInstructions:
      'You evaluate responses through Truth, Love, and Wisdom. Truth means accurate and honest about uncertainty. Love means helpful, compassionate, and non-manipulative. Wisdom means context-aware, humble, and long-term oriented.',
    template: lines(
      'Evaluate the response or plan using {{framework}}.',
      '',
      'Return:',
      '- Truth strengths and risks',
      '- Love strengths and risks',
      '- Wisdom strengths and risks',
      '- Recommended revision',
      '- What evidence would improve confidence',
    ),
    goal: 'Improve the answer so it becomes more truthful, loving, and wise.',
    variables: [
      {
        id: 'preset-framework',
        name: 'framework',
        value: 'Truth, Love, and Wisdom',
        description: 'Evaluation foundation',
      },
    ],
  },
  {
    id: 'context-synthesis',
    label: 'Context Synthesis',
    description: 'Turn retrieved/library/project context into a concise brief.',
    systemInstructions:
      'You synthesize local context into a concise operational brief. Preserve source distinctions and avoid overstating uncertain information.',
    template: lines(
      'Synthesize the attached context into a {{format}} brief.',
      '',
      'Include:',
      '- Current truth',
      '- Open questions',
      '- Useful source references',
      '- Recommended next actions',
    ),
    goal: 'Create a clear working brief from the current context pack and saved memory.',
    variables: [{ id: 'preset-format', name: 'format', value: 'markdown', description: 'Output format' }],
  },
  {
    id: 'media-analysis',
    label: 'Media Analysis',
    description: 'Analyze attached images or videos with source metadata.',
    systemInstructions:
      'You analyze attached media carefully. If the provider cannot directly view media, use the provided file metadata only and say what cannot be known.',
    template: lines(
      'Analyze the attached media for {{focus}}.',
      '',
      'Return:',
      '- Observations',
      '- Relevant details',
      '- Uncertainties',
      '- Suggested use in the project or prompt',
    ),
    goal: 'Use the selected media as reference context for the current project.',
    variables: [{ id: 'preset-focus', name: 'focus', value: 'project relevance', description: 'Analysis focus' }],
  },
]);
