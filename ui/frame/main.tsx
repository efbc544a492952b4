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
