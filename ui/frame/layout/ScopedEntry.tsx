import { Suspense, type ComponentType, type LazyExoticComponent } from 'react';
import { Navigate, useLocation, useParams } from 'react-router';
import { LoadingView } from '../components/LoadingView';
import { Notice } from '../components/Notice';
import { useAuth } from '../session/SessionProvider';

/** The operations of one order or plan, outside the main frame: signed in, an organisation and a numeric id first. */
export function ScopedEntry({ screen: Screen }: { screen: LazyExoticComponent<ComponentType> }) {
  const auth = useAuth();
  const { id } = useParams();
  const location = useLocation();
  if (auth.loading && !auth.me) return <LoadingView />;
  if (!auth.me) return <Navigate to="/login" replace state={{ from: location }} />;
  if (auth.orgId === null) return <Notice kind="refusal">Выберите предприятие.</Notice>;
  if (!id || !/^[1-9]\d*$/.test(id)) return <Notice kind="refusal">Укажите номер записи в адресе.</Notice>;
  return (
    <main className="scoped-page">
      <Suspense fallback={<LoadingView />}>
        <Screen />
      </Suspense>
    </main>
  );
}
