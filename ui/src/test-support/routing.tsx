// A page under test at a path, with the current location written out for assertions.
import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';

function Where() {
  const location = useLocation();
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

// Paths other than the page's own render nothing, so navigating away leaves only the location.
export function renderAtPath(path: string, routes: Array<[string, ReactNode]>) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        {routes.map(([pattern, element]) => (
          <Route key={pattern} path={pattern} element={element} />
        ))}
        <Route path="*" element={null} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}
