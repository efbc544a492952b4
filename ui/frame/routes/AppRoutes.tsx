import { lazy, Suspense } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router';
import { LoadingView } from '../components/LoadingView';
import { LoginScreen } from '../session/LoginScreen';
import { useAuth } from '../session/SessionProvider';
import { uiModules } from '../../modules/index';
import { REDIRECTS } from './redirects';

// Only the sign-in screen is in the initial script; everything behind it loads on demand.
const MainLayout = lazy(() => import('../layout/MainLayout').then((m) => ({ default: m.MainLayout })));
const MobileEntry = lazy(() => import('../layout/MobileEntry').then((m) => ({ default: m.MobileEntry })));
const ScopedEntry = lazy(() => import('../layout/ScopedEntry').then((m) => ({ default: m.ScopedEntry })));
const RoutedScreen = lazy(() => import('../layout/RoutedScreen').then((m) => ({ default: m.RoutedScreen })));
const SettingsIndex = lazy(() => import('../layout/RoutedScreen').then((m) => ({ default: m.SettingsIndex })));
const SecurityPage = lazy(() => import('../session/SecurityPage').then((m) => ({ default: m.SecurityPage })));
// Present only in end-to-end test builds; the constant removes it from every other bundle.
const JournalTestPage = __QOR_TEST_PAGES__
  ? lazy(() => import('../journal/testing/JournalTestPage').then((m) => ({ default: m.JournalTestPage })))
  : null;
const ForcedPasswordChange = lazy(() =>
  import('../session/ForcedPasswordChange').then((m) => ({ default: m.ForcedPasswordChange })),
);
// The bare file-preview page: end-to-end test builds and the local-service desktop bundle only.
const PreviewTestPage = __QOR_TEST_PAGES__ || __QOR_LOCAL_QA__ ? lazy(() => import('../../cad-preview/PreviewTestPage')) : null;

const routes = uiModules.flatMap((m) => m.routes.map((r) => ({ ...r, key: `${m.name}:${r.path}` })));
const inside = routes.filter((r) => r.layout !== 'outside' && r.path !== '/mobile');
const outside = routes.filter((r) => r.layout === 'outside');
const mobile = routes.find((r) => r.path === '/mobile');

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
        {PreviewTestPage && <Route path="/test/cad-preview" element={<PreviewTestPage />} />}
        {outside.map((r) => (
          <Route key={r.key} path={r.path} element={<ScopedEntry screen={r.element} />} />
        ))}
        <Route path="/mobile" element={<MobileEntry screen={mobile?.element} />} />
        <Route element={<MainLayout />}>
          {Object.entries(REDIRECTS).map(([from, to]) => (
            <Route key={from} path={from} element={<Navigate to={to} replace />} />
          ))}
          <Route path="/settings" element={<SettingsIndex />} />
          {inside.map((r) => (
            <Route key={r.key} path={r.path} element={<RoutedScreen screen={r.element} />} />
          ))}
          {JournalTestPage && <Route path="/test/journal" element={<JournalTestPage />} />}
          {/* No catch-all: an unknown path shows the layout with an empty work area. */}
          <Route path="*" element={null} />
        </Route>
      </Routes>
    </Suspense>
  );
}
