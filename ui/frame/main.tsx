import '@fontsource-variable/manrope';
import './styles/tokens.css';
import './styles/app.css';
import './styles/layout.css';
import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './App';
import { attachCellLabels } from './cellLabels';
import { applyServiceWorkerRules } from './serviceWorker';
import { applyTheme, readTheme } from './theme/theme';

// The theme goes on before the first render so the first paint has the right colours.
applyTheme(readTheme());

// Fetch the faces of the first screen (Cyrillic and Latin) now, while the page renders, rather
// than when the first layout finds them: the first frame then need not wait for the font.
try {
  void document.fonts?.load('1em "Manrope Variable"', 'Вход QOR').catch(() => undefined);
} catch {
  // No font loading interface: the stylesheet loads the faces when they are first used.
}

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  attachCellLabels(root);
}
applyServiceWorkerRules();
