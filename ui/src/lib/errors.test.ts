import { describe, expect, it } from 'vitest';
import { errorMessage } from './errors';

describe('errorMessage', () => {
  it('a failure shows the back end text, an error message, or the fallback', () => {
    expect(errorMessage('ERR_INVALID_SCOPE: project/thread scope requires scope_id', 'F')).toBe(
      'ERR_INVALID_SCOPE: project/thread scope requires scope_id',
    );
    expect(errorMessage(new Error('boom'), 'F')).toBe('boom');
    expect(errorMessage({}, 'F')).toBe('F');
  });

  it.each([
    ['back-end text', 'No open capsule', 'No open capsule'],
    ['an Error', new Error('boom'), 'boom'],
    ['an Error without a message', new Error(''), ''],
    ['anything else', 42, '42'],
  ])('without a fallback, %s shows as its own text', (_case, error, text) => expect(errorMessage(error)).toBe(text));
});
