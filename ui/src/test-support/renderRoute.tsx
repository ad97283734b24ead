// Renders one page at a path inside a router, with the current location shown for assertions.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useEffect, type ReactElement } from 'react';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router';
import { SavedNoticeBar } from '../shell/SavedNoticeBar';

const NAVIGATE_EVENT = 'test:navigate';

function Where() {
  const location = useLocation();
  const navigate = useNavigate();
  useEffect(() => {
    const go = (event: Event) => navigate((event as CustomEvent<string>).detail);
    window.addEventListener(NAVIGATE_EVENT, go);
    return () => window.removeEventListener(NAVIGATE_EVENT, go);
  }, [navigate]);
  return <output data-testid="where">{location.pathname + location.search}</output>;
}

// Moves the rendered router to a path, as a link elsewhere in the interface would.
export function navigateTo(path: string) {
  act(() => {
    window.dispatchEvent(new CustomEvent(NAVIGATE_EVENT, { detail: path }));
  });
}

export function renderRoute(path: string, routes: Array<[string, ReactElement]>) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        {routes.map(([pattern, element]) => (
          <Route key={pattern} path={pattern} element={element} />
        ))}
        <Route path="*" element={null} />
      </Routes>
      <SavedNoticeBar />
      <Where />
    </MemoryRouter>,
  );
}

export const withSubPaths = (base: string, element: ReactElement): Array<[string, ReactElement]> => [
  [base, element],
  [`${base}/:projectId`, element],
  [`${base}/:projectId/:threadId`, element],
];

export const currentPath = () => screen.getByTestId('where').textContent;

// The list panel with this title.
export const listPanel = (name: string) => within(screen.getByRole('region', { name }));

// Opens the actions menu of one item of a list panel and chooses an entry.
export function chooseListAction(listName: string, item: string, entry: string) {
  const row = listPanel(listName).getByRole('button', { name: item }).closest('li')!;
  fireEvent.click(within(row).getByRole('button', { name: 'Actions' }));
  fireEvent.click(screen.getByRole('menuitem', { name: entry }));
}
