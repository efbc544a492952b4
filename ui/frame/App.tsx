import { BrowserRouter } from 'react-router';
import { AppRoutes } from './routes/AppRoutes';
import { SessionProvider } from './session/SessionProvider';
import { DesktopUpdatePanel } from './update/DesktopUpdatePanel';

export function App() {
  return (
    <BrowserRouter basename="/">
      <SessionProvider>
        <AppRoutes />
        <DesktopUpdatePanel />
      </SessionProvider>
    </BrowserRouter>
  );
}
