import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
import { setFixedViewportForTests } from '../components/VirtualList';

// Deadlines, not timings: a machine shared by several builds can take seconds to load a page module.
configure({ asyncUtilTimeout: 15000 });

// jsdom has no layout: long lists get a tall box, so every row of a test's data is mounted.
setFixedViewportForTests({ width: 1024, height: 20000 });

afterEach(() => cleanup());
