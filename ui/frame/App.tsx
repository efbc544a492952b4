import { BrowserRouter } from 'react-router';
import { AppRoutes } from './routes/AppRoutes';
import { SessionProvider } from './session/SessionProvider';
import { DesktopUpdatePanel } from './update/DesktopUpdatePanel';
import './workArea/historyHold';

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
