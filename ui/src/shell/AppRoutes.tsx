// The routes on browser history. Each page's code is fetched on first use.
import { lazy, Suspense } from 'react';
import { Navigate, Route, Routes, useLocation, useParams } from 'react-router';
import { LoadingSpinner } from '../components/LoadingSpinner';

const Dashboard = lazy(() => import('../pages/Dashboard'));
const Library = lazy(() => import('../pages/Library'));
const Projects = lazy(() => import('../pages/Projects'));
const SearchView = lazy(() => import('../pages/SearchView'));
const Workspace = lazy(() => import('../pages/Workspace'));
const Curations = lazy(() => import('../pages/Curations'));
const Annotations = lazy(() => import('../pages/Annotations'));
const Fragments = lazy(() => import('../pages/Fragments'));
const Proposals = lazy(() => import('../pages/Proposals'));
const SavedMemory = lazy(() => import('../pages/SavedMemory'));
const Evals = lazy(() => import('../pages/Evals'));
const TrainingDataset = lazy(() => import('../pages/TrainingDataset'));
const TrainingReadiness = lazy(() => import('../pages/TrainingReadiness'));
const Settings = lazy(() => import('../pages/Settings'));

// The old name of the Lab; the query string is dropped on the way.
export function LabRedirect() {
  const { projectId, threadId } = useParams();
  const target = ['/lab', projectId, threadId].filter((part) => part !== undefined).join('/');
  return <Navigate to={target} replace />;
}

const withSubPaths = (base: string) => [base, `${base}/:projectId`, `${base}/:projectId/:threadId`];

// The router forgives a trailing or doubled slash ("/evals/"); paths here match exactly, so such a
// path matches no route.
export const hasEmptySegment = (pathname: string) => pathname !== '/' && pathname.split('/').slice(1).includes('');

export function AppRoutes() {
  const { pathname } = useLocation();
  if (hasEmptySegment(pathname)) return null;
  return (
    <Suspense fallback={<LoadingSpinner message="Loading workspace..." />}>
      <Routes>
        <Route caseSensitive path="/" element={<Dashboard />} />
        {withSubPaths('/library').map((path) => (
          <Route caseSensitive key={path} path={path} element={<Library />} />
        ))}
        {withSubPaths('/projects').map((path) => (
          <Route caseSensitive key={path} path={path} element={<Projects />} />
        ))}
        <Route caseSensitive path="/search" element={<SearchView />} />
        {withSubPaths('/workspace').map((path) => (
          <Route caseSensitive key={path} path={path} element={<LabRedirect />} />
        ))}
        {withSubPaths('/lab').map((path) => (
          <Route caseSensitive key={path} path={path} element={<Workspace />} />
        ))}
        <Route caseSensitive path="/curations" element={<Curations />} />
        <Route caseSensitive path="/curations/:curationId" element={<Curations />} />
        <Route caseSensitive path="/annotations" element={<Annotations />} />
        <Route caseSensitive path="/fragments" element={<Fragments />} />
        <Route caseSensitive path="/proposals" element={<Proposals />} />
        <Route caseSensitive path="/memory" element={<SavedMemory />} />
        <Route caseSensitive path="/evals" element={<Evals />} />
        <Route caseSensitive path="/dataset" element={<TrainingDataset />} />
        <Route caseSensitive path="/training" element={<TrainingReadiness />} />
        <Route caseSensitive path="/settings" element={<Settings />} />
        <Route path="*" element={null} />
      </Routes>
    </Suspense>
  );
}
