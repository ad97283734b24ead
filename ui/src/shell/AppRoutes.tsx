// The routes on browser history, one set per page of the page table, and the Lab's old name.
import { lazy, Suspense } from 'react';
import { Navigate, Route, Routes, useLocation, useParams } from 'react-router';
import { LoadingSpinner } from '../components/LoadingSpinner';
import { PAGES, routePaths } from './pages';

// One lazy component per page, made once.
const PAGE_ROUTES = PAGES.map((page) => ({ paths: routePaths(page.path, page.params), Page: lazy(page.module) }));

// The old name of the Lab; the query string is dropped on the way.
export function LabRedirect() {
  const { projectId, threadId } = useParams();
  const target = ['/lab', projectId, threadId].filter((part) => part !== undefined).join('/');
  return <Navigate to={target} replace />;
}

// The router forgives a trailing or doubled slash ("/evals/"); paths here match exactly, so such a
// path matches no route.
export const hasEmptySegment = (pathname: string) => pathname !== '/' && pathname.split('/').slice(1).includes('');

export function AppRoutes() {
  const { pathname } = useLocation();
  if (hasEmptySegment(pathname)) return null;
  return (
    <Suspense fallback={<LoadingSpinner message="Loading workspace..." />}>
      <Routes>
        {PAGE_ROUTES.flatMap(({ paths, Page }) =>
          paths.map((path) => <Route caseSensitive key={path} path={path} element={<Page />} />),
        )}
        {routePaths('/workspace', ['projectId', 'threadId']).map((path) => (
          <Route caseSensitive key={path} path={path} element={<LabRedirect />} />
        ))}
        <Route path="*" element={null} />
      </Routes>
    </Suspense>
  );
}
