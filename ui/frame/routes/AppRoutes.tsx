import { lazy, Suspense } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router';
import { LoadingView } from '../components/LoadingView';
import { LoginScreen } from '../session/LoginScreen';
import { useAuth } from '../session/SessionProvider';
import { uiModules } from '../../modules/index';

// Only the sign-in screen is in the initial script; everything behind it loads on demand.
const MainLayout = lazy(() => import('../layout/MainLayout').then((m) => ({ default: m.MainLayout })));
const HomePlaceholder = lazy(() => import('../layout/HomePlaceholder').then((m) => ({ default: m.HomePlaceholder })));
const SecurityPage = lazy(() => import('../session/SecurityPage').then((m) => ({ default: m.SecurityPage })));
// Present only in end-to-end test builds; the constant removes it from every other bundle.
const JournalTestPage = __QOR_TEST_PAGES__
  ? lazy(() => import('../journal/testing/JournalTestPage').then((m) => ({ default: m.JournalTestPage })))
  : null;
const ForcedPasswordChange = lazy(() =>
  import('../session/ForcedPasswordChange').then((m) => ({ default: m.ForcedPasswordChange })),
);

export function AppRoutes() {
  const auth = useAuth();
  const location = useLocation();
  if (auth.passwordChangeRequired) {
    return (
      <Suspense fallback={<LoadingView />}>
        <Routes>
          <Route path="/change-password" element={<ForcedPasswordChange />} />
          <Route path="*" element={<Navigate to="/change-password" replace />} />
        </Routes>
      </Suspense>
    );
  }
  return (
    <Suspense fallback={<LoadingView />}>
      <Routes>
        <Route path="/login" element={<LoginScreen />} />
        {/* The desktop program may open the bundle at its file name. */}
        <Route path="/index.html" element={<Navigate to={{ pathname: '/', search: location.search }} replace />} />
        <Route path="/security" element={<SecurityPage />} />
        <Route element={<MainLayout />}>
          {uiModules.flatMap((m) =>
            m.routes.map((r) => <Route key={`${m.name}:${r.path}`} path={r.path} element={<r.element />} />),
          )}
          {JournalTestPage && <Route path="/test/journal" element={<JournalTestPage />} />}
          <Route path="*" element={<HomePlaceholder />} />
        </Route>
      </Routes>
    </Suspense>
  );
}
