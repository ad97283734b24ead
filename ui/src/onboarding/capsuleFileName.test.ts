import { describe, expect, it } from 'vitest';
import { capsuleFileNameFor } from './capsuleFileName';

describe('capsuleFileNameFor', () => {
  it.each([
    ['  My Research 2026!  ', 'my_research_2026.db'],
    ['Quillmere', 'quillmere.db'],
    ['!!! ??? ...', 'quillmere.db'],
    ['', 'quillmere.db'],
    ['Ça va', 'a_va.db'],
    ['a--b  c', 'a_b_c.db'],
    ['../etc/passwd', 'etc_passwd.db'],
    ['Notes.db', 'notes_db.db'],
  ])('%j gives %j', (name, fileName) => {
    expect(capsuleFileNameFor(name)).toBe(fileName);
  });
});
