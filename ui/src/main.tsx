import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { invokeCommand } from './lib/invoke';

interface CapsuleStatus {
  is_open: boolean;
  path: string | null;
  opened_at: string | null;
}

function App() {
  const [status, setStatus] = useState<string>('Checking the capsule…');
  useEffect(() => {
    invokeCommand<CapsuleStatus>('get_capsule_status').then(
      (s) => setStatus(s.is_open ? `Capsule open: ${s.path}` : 'No capsule open'),
      (error: string) => setStatus(error),
    );
  }, []);
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-3 bg-slate-50 text-slate-800">
      <h1 className="text-4xl font-semibold tracking-tight">Quillmere</h1>
      <p data-testid="capsule-status" className="text-slate-500">
        {status}
      </p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
