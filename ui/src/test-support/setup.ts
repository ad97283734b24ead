import { afterEach, vi } from 'vitest';
import { useNoticeStore } from '../stores/noticeStore';
import { backend } from './fakeBackend';

// Every test file talks to the fake command bridge; a file that tests the real one unmocks it.
vi.mock('../lib/invoke', () => import('./fakeBackend'));

afterEach(() => {
  const stray = backend.strayCalls;
  backend.reset();
  useNoticeStore.getState().clearNotice();
  if (typeof localStorage !== 'undefined') localStorage.clear();
  if (typeof sessionStorage !== 'undefined') sessionStorage.clear();
  if (stray.length) throw new Error(`calls the back end would refuse:\n${stray.join('\n')}`);
});
