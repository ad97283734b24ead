import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router';
import './index.css';
import { STORAGE_KEYS } from './lib/storageKeys';
import { initializeProviderCredentials } from './providers/credentials';
import { CapsuleGate } from './shell/CapsuleGate';
import { ThemeProvider } from './theme/ThemeProvider';

// Keys are loaded in the background; the page works without them meanwhile.
initializeProviderCredentials().catch((error: unknown) => {
  console.error('Provider credential initialization failed:', error);
});

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ThemeProvider defaultTheme="dark" storageKey={STORAGE_KEYS.theme}>
      <BrowserRouter>
        <CapsuleGate />
      </BrowserRouter>
    </ThemeProvider>
  </StrictMode>,
);
