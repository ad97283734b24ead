import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

// Deadlines, not timings: a machine shared by several builds can take seconds to load a page module.
configure({ asyncUtilTimeout: 15000 });

afterEach(() => cleanup());
